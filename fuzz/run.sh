#!/usr/bin/env bash
# Runs the fuzz programs of a fuzz build (see fuzz/README.md).
#
#   fuzz/run.sh [--smoke] [target ...]
#
# Each target fuzzes for FUZZ_SECONDS (default 600) on a working corpus in
# $FUZZ_BUILD/corpus-work/<target>, filled from the committed seeds and
# regression inputs, so the repository's folders are never written to.
# FUZZ_JOBS targets run at a time (default 1). Crash, time-out and
# out-of-memory inputs land in $FUZZ_BUILD/artifacts/<target>/, each run's
# log in $FUZZ_BUILD/logs/<target>.log, and a line of figures per target is
# printed at the end.
#
# With --smoke every target replays its committed inputs and then fuzzes for
# FUZZ_SMOKE_SECONDS (default 5) on a throw-away corpus; the script fails
# when any of them finds a fault.
set -uo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FUZZ_BUILD="${FUZZ_BUILD:-build-fuzz}"
case "$FUZZ_BUILD" in /*) ;; *) FUZZ_BUILD="$ROOT/$FUZZ_BUILD" ;; esac
FUZZ_SECONDS="${FUZZ_SECONDS:-600}"
FUZZ_JOBS="${FUZZ_JOBS:-1}"
FUZZ_SMOKE_SECONDS="${FUZZ_SMOKE_SECONDS:-5}"
ALL_TARGETS=(docx opendocument rtf html latex markdown textpack scrivener text data_files json xml)

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${ALL_TARGETS[@]}")

# The longest input each target makes: whole chapter files for the readers,
# smaller ones for the text rules and the data files.
max_len() {
  case "$1" in
    text | data_files) echo 262144 ;;
    json) echo 65536 ;;
    xml) echo 262144 ;;
    *) echo 1048576 ;;
  esac
}

# The options every run shares.
common_options() {
  local t="$1"
  local opts=(-rss_limit_mb=1024 -timeout=10 "-max_len=$(max_len "$t")" -print_final_stats=1)
  [ -f "$ROOT/fuzz/$t.dict" ] && opts+=("-dict=$ROOT/fuzz/$t.dict")
  printf '%s\n' "${opts[@]}"
}

seed_dirs() {
  local t="$1"
  for d in "$ROOT/fuzz/corpus/$t" "$ROOT/fuzz/regressions/$t"; do
    [ -d "$d" ] && echo "$d"
  done
}

# One long run of target $1.
run_one() {
  local t="$1"
  local bin="$FUZZ_BUILD/fuzz_$t"
  local work="$FUZZ_BUILD/corpus-work/$t"
  local art="$FUZZ_BUILD/artifacts/$t"
  local log="$FUZZ_BUILD/logs/$t.log"
  mkdir -p "$work" "$art" "$(dirname "$log")"
  while read -r d; do cp -n "$d"/* "$work"/ 2>/dev/null; done < <(seed_dirs "$t")
  # A private copy of the program, so a rebuild during a run cannot touch it.
  local copy="$FUZZ_BUILD/run/fuzz_$t"
  mkdir -p "$FUZZ_BUILD/run" && cp "$bin" "$copy"
  mapfile -t opts < <(common_options "$t")
  local start=$SECONDS
  (cd "$FUZZ_BUILD" && "$copy" "${opts[@]}" -max_total_time="$FUZZ_SECONDS" \
    -artifact_prefix="$art/" "$work" >"$log" 2>&1)
  local rc=$?
  local seconds=$((SECONDS - start))
  local last
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  local execs
  execs=$(grep -E 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "$t: rc=$rc seconds=$seconds execs=${execs:-?} corpus_files=$(ls "$work" | wc -l) last: $last"
}

if [ $smoke -eq 1 ]; then
  failed=()
  for t in "${targets[@]}"; do
    tmp="$(mktemp -d)"
    mapfile -t opts < <(common_options "$t")
    mapfile -t seeds < <(seed_dirs "$t")
    if (cd "$tmp" && "$FUZZ_BUILD/fuzz_$t" "${opts[@]}" -max_total_time="$FUZZ_SMOKE_SECONDS" \
          -artifact_prefix="$tmp/" "$tmp" "${seeds[@]}" >"$tmp/log" 2>&1); then
      echo "fuzz smoke $t: ok ($(grep -E '^#[0-9]+' "$tmp/log" | tail -1 | awk '{print $1, $3, $4, $5, $6}'))"
    else
      echo "fuzz smoke $t: FAILED"
      tail -40 "$tmp/log"
      failed+=("$t")
    fi
    rm -rf "$tmp"
  done
  if [ ${#failed[@]} -eq 0 ]; then
    echo "fuzz smoke: all ${#targets[@]} targets clean"
    exit 0
  fi
  echo "fuzz smoke: faults found by ${failed[*]}"
  exit 1
fi

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$FUZZ_JOBS" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
