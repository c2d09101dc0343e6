#!/usr/bin/env bash
# Times the Word and OpenDocument readers on 200-chapter folders (1,000,000
# words each) against their unzip floor: `unzip -p` of the parts a
# heading-aware reader must inflate (document, styles, footnotes and comments
# for Word; content.xml for OpenDocument).
#
#   bench/office_floor.sh [path/to/tallyleaf] [passes] [path/to/earlier/tallyleaf]
#
# With a second program (an earlier build), it runs in the same alternation
# (floor, earlier, reader, floor, ...) and gets its own columns.
#
# The folders are written by the Google Benchmark program (build-bench/, made
# first when missing) through TALLYLEAF_DOCX_CORPUS and TALLYLEAF_ODT_CORPUS.
# The machine is shared, so the runs alternate (floor, reader, floor, reader,
# ...) and the table gives the median CPU time (user + system) of each, and
# the median wall time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin=${1:-$root/build/tallyleaf}
passes=${2:-5}
before=${3:-}
bench=$root/build-bench/tallyleaf_bench
if [[ ! -x "$bench" ]]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYLEAF_TESTS=OFF \
    -DTALLYLEAF_BENCH=ON >/dev/null
  cmake --build "$root/build-bench" -j 2 --target tallyleaf_bench >/dev/null
fi
command -v python3 >/dev/null || { echo "needs python3" >&2; exit 2; }
command -v unzip >/dev/null || { echo "needs unzip" >&2; exit 2; }

work=${TALLYLEAF_FLOOR_WORK:-$(mktemp -d)}
[[ -n "${TALLYLEAF_FLOOR_WORK:-}" ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docx" "$work/odt"
if [[ ! -e "$work/docx/chap200.docx" || ! -e "$work/odt/chap200.odt" ]]; then
  TALLYLEAF_DOCX_CORPUS=$work/docx TALLYLEAF_ODT_CORPUS=$work/odt \
    "$bench" --benchmark_filter='Gather(Docx|Odt)Folder' >/dev/null
fi

# Prints "cpu wall" in seconds for one run of the command: the CPU time
# (user + system) of the command and everything it starts, to the
# microsecond, as the kernel accounts it.
measure() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, time
def children_cpu():
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime
before = children_cpu()  # what started this interpreter may have counted some
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
wall = time.monotonic() - start
print(f"{children_cpu() - before:.4f} {wall:.4f}")
PY
}
# One unzip reads every archive of the folder (its own wildcard), so the
# floor is inflation and output, not 200 process starts.
docx_floor() {
  unzip -p "$work/docx/*.docx" word/document.xml word/styles.xml word/footnotes.xml word/comments.xml
}
odt_floor() { unzip -p "$work/odt/*.odt" content.xml; }
export -f docx_floor odt_floor
export work
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cpu() { cut -d' ' -f1 "$1" | median; }
wall() { cut -d' ' -f2 "$1" | median; }
ratio() { awk -v f="$1" -v r="$2" 'BEGIN { printf "%.2f", r / f }'; }
if [[ -n "$before" ]]; then
  printf '%-6s %10s %10s %10s %10s %10s %10s %8s %8s\n' folder "floor cpu" "before cpu" "after cpu" \
    "floor wall" "before wall" "after wall" "before/f" "after/f"
else
  printf '%-10s %12s %12s %12s %12s %8s\n' folder "floor cpu" "reader cpu" "floor wall" "reader wall" ratio
fi
for kind in docx odt; do
  : > "$work/floor.$kind"; : > "$work/reader.$kind"; : > "$work/before.$kind"
  for ((i = 0; i < passes; i++)); do
    measure bash -c "${kind}_floor" >> "$work/floor.$kind"
    [[ -z "$before" ]] || measure "$before" -d "$work/$kind" -p "*.$kind" >> "$work/before.$kind"
    measure "$bin" -d "$work/$kind" -p "*.$kind" >> "$work/reader.$kind"
  done
  fc=$(cpu "$work/floor.$kind"); rc=$(cpu "$work/reader.$kind")
  fw=$(wall "$work/floor.$kind"); rw=$(wall "$work/reader.$kind")
  if [[ -n "$before" ]]; then
    bc=$(cpu "$work/before.$kind"); bw=$(wall "$work/before.$kind")
    printf '%-6s %10s %10s %10s %10s %10s %10s %8s %8s\n' "$kind" "$fc" "$bc" "$rc" "$fw" "$bw" "$rw" \
      "$(ratio "$fc" "$bc")" "$(ratio "$fc" "$rc")"
  else
    printf '%-10s %12s %12s %12s %12s %8s\n' "$kind" "$fc" "$rc" "$fw" "$rw" "$(ratio "$fc" "$rc")"
  fi
done
