#!/usr/bin/env bash
# Measures the peak memory and the time of one count of each hostile chapter
# or data file TallyLeaf must survive, and fails when any run crashes or
# holds more than 1 GiB.
#
#   bench/memory_limits.sh [path/to/tallyleaf] [--quick]
#
# Without a path, the Release build in build/ is used (built first when it is
# missing). --quick leaves out the converter that never ends, which costs the
# full 90-second converter limit by design.
#
# Each file is generated into a fresh temporary folder (nothing large is kept
# in the repository) and counted with
#   /usr/bin/time -v tallyleaf -d <folder> -p <file>
# The table gives the maximum resident set size, the elapsed time and what
# the writer sees for the file (its word count or its warning).
#
# Figures of the Release build on a 2-core machine (peak MiB, seconds):
#   lying size (declares 4 KiB, inflates to 1 GiB)      8.7   0.02  damaged ZIP warning
#   member declared above 400 MiB                        8.6   0.01  "too large" warning
#   honest 64 MiB bomb (13.4 million words)            201.7   2.34  counted
#   billion laughs in document.xml                       8.7   0.01  XML refused
#   1,000,000 nested XML elements                       25.1   0.08  XML refused (depth)
#   1,000,000 nested Rich Text groups                   12.0   0.05  counted
#   1,000,000 nested HTML elements                      49.7   0.60  counted
#   1,000,000 open elements + 1,000,000 stray end tags  46.0   0.84  HTML error warning
#   flat .fodt of 3,990,000 empty elements (56 MB)      79.5   3.82  counted
#   1 MiB of each text-rule opener                 11 - 18   <0.10  counted or warned
#   20 MB history and 23 MB activity log:
#     --history / --log / --export-history     93 / 320 / 228   0.42 / 1.94 / 1.61
#   the same history cut short, --history / --log   70 / 216   0.28 / 1.47  set aside
#   challenge file nested 1,000,000 deep, --daily       16.0   0.07  unreadable, left as it is
#   converter that never ends                            8.6  90.03  no-converter advice
# Memory grows with the size of an honest part: reading, parsing and cleaning
# hold at most three copies of its text at the peak, so a 256 MiB document
# part of one paragraph (within the 400 MiB cap) reaches about 775 MiB and a
# 256 MiB Markdown chapter about 780 MiB (bench/big_chapter.sh measures
# them). The script keeps to 64 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
bin=""
quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) bin=$arg ;;
  esac
done
if [[ -z "$bin" ]]; then
  bin=$root/build/tallyleaf
  if [[ ! -x "$bin" ]]; then
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYLEAF_TESTS=OFF >/dev/null
    cmake --build "$root/build" -j 2 --target tallyleaf >/dev/null
  fi
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---------------------------------------------------------------- generators
python3 - "$work" <<'PY'
import os, struct, sys, zipfile, zlib

work = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
ODF = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
       'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')
MIB = 1 << 20

def folder(name):
    path = os.path.join(work, name)
    os.makedirs(path)
    return path

def write(case, file, data):
    with open(os.path.join(folder(case), file), 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)

def docx(case, file, parts):
    """A Word file whose parts are given as (name, iterable of byte chunks)."""
    with zipfile.ZipFile(os.path.join(folder(case), file), 'w', zipfile.ZIP_DEFLATED) as z:
        for name, chunks in parts:
            with z.open(name, 'w', force_zip64=False) as out:
                for chunk in chunks:
                    out.write(chunk)

def declare(path, member, size):
    """Rewrites the uncompressed size the archive declares for `member`."""
    data = bytearray(open(path, 'rb').read())
    name = member.encode()
    at = 0
    while (at := data.find(b'PK\x03\x04', at)) >= 0:
        n, m = struct.unpack_from('<HH', data, at + 26)
        if data[at + 30:at + 30 + n] == name:
            struct.pack_into('<I', data, at + 22, size)
        at += 4
    at = 0
    while (at := data.find(b'PK\x01\x02', at)) >= 0:
        n = struct.unpack_from('<H', data, at + 28)[0]
        if data[at + 46:at + 46 + n] == name:
            struct.pack_into('<I', data, at + 24, size)
        at += 4
    open(path, 'wb').write(bytes(data))

def document(inner_chunks):
    yield f'<w:document {W}><w:body><w:p><w:r><w:t>'.encode()
    yield from inner_chunks
    yield b'</w:t></w:r></w:p></w:body></w:document>'

# A member that declares 4 KiB and inflates to 1 GiB: reading stops one byte
# past the declared size.
docx('lying-size', 'liar.docx', [('word/document.xml', document(b'a' * MIB for _ in range(1024)))])
declare(os.path.join(work, 'lying-size', 'liar.docx'), 'word/document.xml', 4096)
# A member that declares one byte more than 400 MiB: refused unread.
docx('over-the-cap', 'big.docx', [('word/document.xml', document([b'words']))])
declare(os.path.join(work, 'over-the-cap', 'big.docx'), 'word/document.xml', 400 * MIB + 1)
# An honest bomb: 64 MiB of prose that packs into a few hundred KiB.
docx('zip-bomb-64MiB', 'bomb.docx',
     [('word/document.xml', document(b'word ' * (MIB // 5) for _ in range(64)))])

laughs = '<!DOCTYPE w:document [<!ENTITY l0 "lollollollollollollollollollol">'
for i in range(1, 10):
    laughs += f'<!ENTITY l{i} "' + f'&l{i-1};' * 10 + '">'
laughs += ']>'
docx('billion-laughs', 'laughs.docx',
     [('word/document.xml', [laughs.encode(), b''.join(document([b'&l9;']))])])

depth = 1_000_000
docx('deep-xml', 'deep.docx',
     [('word/document.xml', [f'<w:document {W}><w:body>'.encode(), b'<w:sdt>' * depth,
                             b'</w:sdt>' * depth, b'</w:body></w:document>'])])
write('deep-rtf', 'deep.rtf', '{\\rtf1 start ' + '{' * depth + 'deep words' + '}' * depth + ' after}')
write('deep-html', 'deep.html',
      '<html><body>' + '<div>' * depth + 'deep words' + '</div>' * depth + '<p>after</p></body></html>')
write('stray-html-tags', 'tangled.html',
      '<html><body>' + '<div>' * depth + 'deep words' + '</span>' * depth + '</body></html>')

# The largest flat document the element bound lets through: four million
# empty elements in one paragraph.
with open(os.path.join(folder('huge-flat-fodt'), 'flat.fodt'), 'w') as f:
    f.write(f'<office:document {ODF}><office:body><office:text><text:p>')
    for _ in range(399):
        f.write('w <text:span/>' * 10_000)
    f.write('</text:p></office:text></office:body></office:document>')

# One MiB of each opener the text rules must not scan for again and again.
openers = {
    'note-starts': '<!-- A:START --> word ',
    'comment-openers': '<!-- ',
    'mixed-note-starts': '<!-- a:START --><!-- b:START -->',
    'code-fences': '```\nx\n',
    'quote-lines': '> [NOTE: x]\n',
    'images-and-links': '![x]([a](b ',
    'layout-commands': '\\vspace{\\noindent[',
}
for name, unit in openers.items():
    write('text-rules-' + name, 'chap01.md', (unit * (MIB // len(unit) + 1))[:MIB])

# A 20 MB history: forty years of daily snapshots of 60 chapters, then the
# same file cut short.
import datetime
chapters = ', '.join(f'"chapter-{c:03d}.md": {1000 + c}' for c in range(60))
first = datetime.date(1990, 1, 1).toordinal()
days, size, n = [], 0, 0
while size < 20_000_000:
    day = datetime.date.fromordinal(first + n).isoformat()
    days.append(f'{{"date": "{day}", "total": {60000 + n}, "counter": 2, '
                f'"chapters": {{{chapters}}}, "source": "auto", "saved_at": "{day}T23:00:00"}}')
    size += len(days[-1]) + 2
    n += 1
history = '[' + ',\n'.join(days) + ']'
# The activity log of those days beside it, each day with a pair per chapter.
pairs = ', '.join(f'"chapter-{c:03d}.md": [{c}, {c // 2}]' for c in range(60))
tallies = ',\n'.join(
    f'"{datetime.date.fromordinal(first + k).isoformat()}": {{"written": 1770, "cut": 870, '
    f'"checkpoints": 3, "gap": 0, "chapters": {{{pairs}}}}}' for k in range(n))
activity = ('{"version": 1, "last": {"date": "2026-01-01", "at": "2026-01-01T23:00:00", '
            '"chapters": {"chap01.md": 5}, "rules": ["chap*.md", false, 2]}, "days": {' + tallies + '}}')
for case, text in (('history-20MB-damaged', history[:-7]), ('history-20MB', history)):
    path = folder(case)
    open(os.path.join(path, '.tallyleaf_history.json'), 'w').write(text)
    open(os.path.join(path, '.tallyleaf_activity.json'), 'w').write(activity)
    open(os.path.join(path, 'chap01.md'), 'w').write('A chapter of seven words in all.\n')

# A challenge file nested a million levels deep.
path = folder('challenge-nested-1M-deep')
open(os.path.join(path, 'chap01.md'), 'w').write('A chapter of seven words in all.\n')
open(os.path.join(path, '.tallyleaf_challenge.json'), 'w').write(
    '{"start": "2026-11-01", "theme": ' + '{"a": ' * depth + '1' + '}' * depth + '}')

# A converter that never ends.
path = folder('converter-hangs')
open(os.path.join(path, 'old.doc'), 'w').write('not really a document')
os.makedirs(os.path.join(work, 'converters'))
stuck = os.path.join(work, 'converters', 'textutil')
open(stuck, 'w').write('#!/bin/sh\nexec /bin/sleep 600\n')
os.chmod(stuck, 0o755)
PY

# ---------------------------------------------------------------- runs
limit_kb=$((1024 * 1024))
failed=0
printf '%-40s %12s %10s  %s\n' "file" "max RSS MiB" "elapsed s" "what the writer sees"
printf '%s\n' "----------------------------------------------------------------------------------------------------------------"
run_case() {
  local case=$1 pattern=$2; shift 2
  local dir=$work/$case log=$work/$case.time out=$work/$case.out status=0
  env "$@" /usr/bin/time -v -o "$log" "$bin" -d "$dir" -p "$pattern" $extra > "$out" 2>&1 || status=$?
  local rss secs seen
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
  secs=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$log")
  case "$extra" in
    --daily) seen=$(grep -m1 -E 'unreadable' "$out" || head -c 80 "$out") ;;
    --history) seen="$(grep -cE '^[0-9]{4}-' "$out" || true) days shown" ;;
    --log) seen=$(grep -m1 '^Logged ' "$out" || true) ;;
    *) seen=$(grep -m1 -E '^  ! ' "$out" | sed -E 's/^ +! [^:]+: //' || true) ;;
  esac
  local warned
  warned=$(grep -m1 '^Warning: ' "$out" || true)
  [[ -z "$warned" ]] || seen="$warned $seen"
  [[ -n "$seen" ]] || seen="$(awk '/^TOTAL/ {print $2 " words"}' "$out")"
  [[ -n "$seen" ]] || seen=$(head -c 80 "$out" | tr '\n' ' ')
  seen=${seen//$dir\//}
  seen=${seen//$work\//}
  if grep -q 'Command terminated by signal' "$log" || (( status > 1 )); then
    seen="CRASHED (status $status): $seen"
    failed=1
  fi
  if (( rss > limit_kb )); then
    seen="OVER 1 GiB: $seen"
    failed=1
  fi
  printf '%-40s %12.1f %10.2f  %s\n' "$case${extra:+ ${extra//$work\//}}" "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$secs" "${seen:0:100}"
}

extra=""
run_case lying-size liar.docx
run_case over-the-cap big.docx
run_case zip-bomb-64MiB bomb.docx
run_case billion-laughs laughs.docx
run_case deep-xml deep.docx
run_case deep-rtf deep.rtf
run_case deep-html deep.html
run_case stray-html-tags tangled.html
run_case huge-flat-fodt flat.fodt
for d in "$work"/text-rules-*/; do
  run_case "$(basename "$d")" chap01.md
done
extra="--history"
run_case history-20MB chap01.md
run_case history-20MB-damaged chap01.md
extra="--log"
run_case history-20MB chap01.md
run_case history-20MB-damaged chap01.md
extra="--export-history $work/daily.csv"
run_case history-20MB chap01.md
extra="--daily"
run_case challenge-nested-1M-deep chap01.md
extra=""
if (( ! quick )); then
  run_case converter-hangs old.doc PATH="$work/converters"
fi
exit $failed
