#!/usr/bin/env bash
# Writes a folder of generated Markdown chapters for timing the counter:
#   bench/make_corpus.sh FOLDER [CHAPTERS] [WORDS_PER_CHAPTER]
# Default: 200 chapters of 5,000 words (1,000,000 words in all).
set -euo pipefail
out=${1:?folder}
chapters=${2:-200}
words=${3:-5000}
mkdir -p "$out"
awk -v dir="$out" -v chapters="$chapters" -v words="$words" 'BEGIN {
  srand(7);
  split("the a she he said night river stone window letter don'\''t well-known quietly " \
        "morning answer kept harbour lamp ledger counted walked under over through", vocab, " ");
  n = length(vocab);
  for (c = 1; c <= chapters; c++) {
    file = sprintf("%s/chap%03d.md", dir, c);
    printf "# Chapter %d\n\n", c > file;
    written = 0;
    while (written < words) {
      line = "";
      plen = 40 + int(rand() * 80);
      for (w = 0; w < plen && written < words; w++) {
        word = vocab[1 + int(rand() * n)];
        if (rand() < 0.03) word = "*" word "*";
        if (rand() < 0.02) word = word "\342\200\224and";
        line = line (w ? " " : "") word;
        written++;
      }
      printf "%s.\n\n", line > file;
      if (rand() < 0.05) printf "<!-- NOTE:START -->\nfix this later\n<!-- NOTE:END -->\n\n" > file;
    }
    close(file);
  }
}'
