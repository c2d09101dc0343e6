// Cleaning and counting one chapter: the work done for every chapter file on
// every reading of a folder.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/text.h"

namespace {

// A Markdown chapter of about `words` words with the usual mark-up.
std::string make_chapter(int words) {
  // The vocabulary mixes plain words with a contraction, a hyphenated word and a word with a
  // non-ASCII letter, so cleaning and counting meet each kind.
  static const char* kVocab[] = {"the",    "a",       "she",     "said",     "night", "river",
                                 "stone",  "window",  "letter",  "don't",    "well-known",
                                 "quietly", "morning", "harbour", "na\u00efve", "ledger"};
  // A fixed seed builds the same chapter on every run, so timings stay comparable between runs.
  std::mt19937 rng(7);
  std::string text = "---\ntitle: Chapter\n---\n\n# Chapter One\n\n";
  int written = 0;
  while (written < words) {
    // Paragraph lengths run from 40 to 119 words, since rng() % 80 gives 0 to 79.
    int len = 40 + static_cast<int>(rng() % 80);
    // The inner loop also stops on the shared `written` count, so the chapter ends mid-paragraph
    // at exactly `words` words.
    for (int w = 0; w < len && written < words; ++w, ++written) {
      std::string word = kVocab[rng() % (sizeof kVocab / sizeof *kVocab)];
      // About one word in 30 gets emphasis marks, and about one in 50 gets an em dash and "and"
      // joined on with no space.
      if (rng() % 30 == 0) word = "*" + word + "*";
      if (rng() % 50 == 0) word += "\u2014and";
      text += (w ? " " : "") + word;
    }
    text += ".\n\n";
    // Note blocks come after about one paragraph in 20 and editor quotes after about one in 25, so
    // the cleaner has markup to strip besides plain prose.
    if (rng() % 20 == 0) text += "<!-- NOTE:START -->\nfix this later\n<!-- NOTE:END -->\n\n";
    if (rng() % 25 == 0) text += "> [EDITOR: tighten]\n\n";
  }
  return text;
}

void BM_CleanText(benchmark::State& state) {
  const std::string chapter = make_chapter(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tallyleaf::clean_text(chapter));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chapter.size()));
}
BENCHMARK(BM_CleanText)->Arg(10000);

void BM_CountWords(benchmark::State& state) {
  // The chapter is cleaned once, outside the timed loop, so only counting is measured; the bytes
  // reported are those of the cleaned text.
  const std::string text = tallyleaf::clean_text(make_chapter(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(tallyleaf::count_words(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountWords)->Arg(10000);

void BM_MarkdownRecord(benchmark::State& state) {
  const std::string chapter = make_chapter(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Each iteration times building the record together with both counts on its text.
    tallyleaf::DocumentRecord doc = tallyleaf::markdown_doc(chapter);
    benchmark::DoNotOptimize(tallyleaf::count_words(doc.text));
    benchmark::DoNotOptimize(tallyleaf::count_paragraphs(doc.text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chapter.size()));
}
BENCHMARK(BM_MarkdownRecord)->Arg(10000);

}  // namespace
