#!/usr/bin/env bash
# Peak memory and time of counting one very large chapter: Markdown chapters
# of 25, 50, 100 and 256 MiB (prose with headings, emphasis, dashes, links,
# notes and a quotation now and then), and a Word file whose document part
# holds 256 MiB of paragraphs (within the 400 MiB part cap and the element
# limit), or one paragraph of 256 MiB.
#
#   bench/big_chapter.sh [path/to/tallyleaf] [passes] [path/to/earlier/tallyleaf]
#
# Each file is counted alone (`tallyleaf -d <folder> -p <file>`) under
# /usr/bin/time -v. With a second program (an earlier build) the runs
# alternate (earlier, reader, earlier, ...). The table gives the medians of
# the peak resident set size and of the CPU time (user + system), and the CPU
# time per MiB, which stays flat while the cost grows linearly.
# TALLYLEAF_BIG_WORK keeps the generated files in a folder of your choice.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin=${1:-$root/build/tallyleaf}
passes=${2:-3}
before=${3:-}
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 2; }

work=${TALLYLEAF_BIG_WORK:-$(mktemp -d)}
[[ -n "${TALLYLEAF_BIG_WORK:-}" ]] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

python3 - "$work" <<'PY'
import os, random, sys, zipfile

work = sys.argv[1]
MIB = 1 << 20
rng = random.Random(7)
WORDS = ('the lamp river night stone letter morning window harbour ledger quietly kept said '
         'walked counted under through she a well-known don\'t').split()

def sentence():
    return ' '.join(rng.choice(WORDS) for _ in range(rng.randint(6, 14))).capitalize() + '.'

def prose():
    return ' '.join(sentence() for _ in range(rng.randint(3, 6)))

def markdown_blocks():
    """A repeating stretch of chapter text, about 1 MiB."""
    out, n = [], 0
    while n < MIB:
        k = len(out)
        if k % 40 == 0:
            block = f'## Part {k // 40 + 1}'
        elif k % 17 == 0:
            block = prose().replace(' the ', ' *the* ', 1).replace(' a ', ' -- a ', 1)
        elif k % 23 == 0:
            block = prose() + ' See [the map](map.png) for the road.'
        elif k % 31 == 0:
            block = '<!-- remember the harbour scene -->' + prose()
        elif k % 37 == 0:
            block = '> ' + prose()
        else:
            block = prose()
        out.append(block)
        n += len(block) + 2
    return '\n\n'.join(out) + '\n\n'

def write_markdown(name, mib):
    path = os.path.join(work, name)
    if os.path.exists(os.path.join(path, 'chap.md')):
        return
    os.makedirs(path, exist_ok=True)
    unit = markdown_blocks()
    with open(os.path.join(path, 'chap.md'), 'w') as f:
        f.write('# A very long chapter\n\n')
        written = 0
        while written < mib * MIB:
            f.write(unit)
            written += len(unit)

for mib in (25, 50, 100, 256):
    write_markdown(f'md-{mib}MiB', mib)

path = os.path.join(work, 'docx-256MiB')
if not os.path.exists(os.path.join(path, 'chap.docx')):
    os.makedirs(path, exist_ok=True)
    W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    paras = []
    for k in range(400):
        style = '<w:pPr><w:pStyle w:val="Heading1"/></w:pPr>' if k % 100 == 0 else ''
        runs = ''.join(f'<w:r><w:t xml:space="preserve">{prose()} </w:t></w:r>' for _ in range(2))
        paras.append(f'<w:p>{style}{runs}</w:p>')
    unit = ''.join(paras).encode()
    with zipfile.ZipFile(os.path.join(path, 'chap.docx'), 'w', zipfile.ZIP_DEFLATED) as z:
        with z.open('word/document.xml', 'w', force_zip64=False) as out:
            out.write(f'<w:document {W}><w:body>'.encode())
            written = 0
            while written < 256 * MIB - len(unit):
                out.write(unit)
                written += len(unit)
            out.write(b'</w:body></w:document>')

# The same size as one paragraph of one run: the longest text a reader holds.
path = os.path.join(work, 'docx-256MiB-1p')
if not os.path.exists(os.path.join(path, 'chap.docx')):
    os.makedirs(path, exist_ok=True)
    W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    with zipfile.ZipFile(os.path.join(path, 'chap.docx'), 'w', zipfile.ZIP_DEFLATED) as z:
        with z.open('word/document.xml', 'w', force_zip64=False) as out:
            out.write(f'<w:document {W}><w:body><w:p><w:r><w:t>'.encode())
            chunk = b'word ' * (MIB // 5)
            for _ in range(256):
                out.write(chunk)
            out.write(b'</w:t></w:r></w:p></w:body></w:document>')
PY

# Prints "rss_kib cpu_seconds" for one count.
measure() {
  local dir=$1 file=$2 prog=$3
  /usr/bin/time -v -o "$work/time" "$prog" -d "$dir" -p "$file" > "$work/out" 2>&1 || true
  awk -F': ' '/Maximum resident set size/ { rss = $2 } /User time/ { u = $2 } /System time/ { s = $2 }
              END { printf "%d %.2f\n", rss, u + s }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-14s %8s %12s %10s %10s %12s %10s %10s\n' file MiB "before MiB" "before s" "s/MiB" \
  "after MiB" "after s" "s/MiB"
for case in md-25MiB md-50MiB md-100MiB md-256MiB docx-256MiB docx-256MiB-1p; do
  file=chap.md
  [[ $case == docx-* ]] && file=chap.docx
  size=$(stat -c %s "$work/$case/$file")
  [[ $case == docx-* ]] && size=$((256 << 20))
  mib=$(awk -v s="$size" 'BEGIN { printf "%.0f", s / 1048576 }')
  : > "$work/a"; : > "$work/b"
  for ((i = 0; i < passes; i++)); do
    [[ -z "$before" ]] || measure "$work/$case" "$file" "$before" >> "$work/b"
    measure "$work/$case" "$file" "$bin" >> "$work/a"
  done
  row() {
    local f=$1
    if [[ ! -s $f ]]; then printf '%12s %10s %10s' - - -; return; fi
    local rss cpu
    rss=$(cut -d' ' -f1 "$f" | median); cpu=$(cut -d' ' -f2 "$f" | median)
    printf '%12.0f %10.2f %10.4f' "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$cpu" \
      "$(awk -v c="$cpu" -v m="$mib" 'BEGIN { print c / m }')"
  }
  printf '%-14s %8s %s %s\n' "$case" "$mib" "$(row "$work/b")" "$(row "$work/a")"
done
