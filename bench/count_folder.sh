#!/usr/bin/env bash
# Times the counter on a cold folder of 200 generated chapters (1,000,000
# words) against simply reading the bytes with `cat | wc -w`.
#   bench/count_folder.sh [path/to/tallyleaf]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/tallyleaf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/make_corpus.sh" "$work/book" 200 5000
echo "corpus: $(du -sh "$work/book" | cut -f1), $(ls "$work/book" | wc -l) chapters"
time_it() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f s\n", e - s }'
}
sync
echo -n "cat chapters/* | wc -w : "; time_it bash -c "cat '$work'/book/* | wc -w"
echo -n "tallyleaf (cold)       : "; time_it "$bin" -d "$work/book"
echo -n "tallyleaf --summary    : "; time_it "$bin" -d "$work/book" --summary
