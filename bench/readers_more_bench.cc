// Speed of the Rich Text, HTML, LaTeX, Word 97-2003 and Scrivener readers on
// a generated chapter of about 5,000 words, and of the hostile cases that must
// stay fast and small: deeply nested groups and elements, and unclosed math.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/chapters.h"
#include "engine/readers/html.h"
#include "engine/readers/latex.h"
#include "engine/readers/legacy_word.h"
#include "engine/readers/rtf.h"
#include "engine/readers/scrivener.h"

namespace tallyleaf {
namespace {

namespace fs = std::filesystem;

constexpr int kParagraphs = 250;  // 20 words each: a 5,000-word chapter

const char* kSentence = "The keeper climbed the stairs again tonight, counting every step";
const char* kTail = "while rain hammered the glass above him";

std::string rtf_chapter() {
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0\\fnil Palatino;}{\\colortbl;\\red0\\green0\\blue0;}"
      "\\pard\\f0\\fs26 ";
  for (int i = 0; i < kParagraphs; ++i) {
    s += kSentence;
    s += " {\\i caf\\'e9} it\\u8217's ";
    s += kTail;
    s += "{\\*\\annotation note} {\\footnote a footnote}\\par\n";
  }
  return s + "}";
}

std::string html_chapter() {
  std::string s = "<html><head><title>Chapter</title><style>p{margin:0}</style></head><body>"
                  "<h1>Chapter One</h1>";
  for (int i = 0; i < kParagraphs; ++i) {
    s += "<p>";
    s += kSentence;
    s += " <em>caf&eacute;</em> don&#8217;t ";
    s += kTail;
    s += "<!-- a note --></p>\n";
  }
  return s + "</body></html>";
}

std::string tex_chapter() {
  std::string s = "\\documentclass{book}\n\\begin{document}\n\\chapter{One}\n";
  for (int i = 0; i < kParagraphs; ++i) {
    s += kSentence;
    s += " \\emph{softly} $x^2$ \\cite{k} % a comment\n";
    s += kTail;
    s += "~again--and again\\footnote{noted}.\n\n";
  }
  return s + "\\end{document}\n";
}

void BM_RtfChapter(benchmark::State& state) {
  const std::string rtf = rtf_chapter();
  for (auto _ : state) benchmark::DoNotOptimize(detail::rtf_text(rtf));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf.size()));
}
BENCHMARK(BM_RtfChapter)->Unit(benchmark::kMicrosecond);

void BM_HtmlChapter(benchmark::State& state) {
  const std::string html = html_chapter();
  for (auto _ : state) benchmark::DoNotOptimize(detail::html_doc(html, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlChapter)->Unit(benchmark::kMicrosecond);

void BM_TexChapter(benchmark::State& state) {
  const std::string tex = tex_chapter();
  for (auto _ : state) benchmark::DoNotOptimize(detail::tex_doc(tex, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * tex.size()));
}
BENCHMARK(BM_TexChapter)->Unit(benchmark::kMicrosecond);

// Rich Text groups nested `range(0)` deep, half of them changing the
// fallback length so the saved lengths cannot all share one run.
void BM_RtfNestedGroups(benchmark::State& state) {
  const int64_t depth = state.range(0);
  std::string rtf = "{\\rtf1 ";
  for (int64_t i = 0; i < depth; ++i) rtf += (i % 2 ? "{\\uc2 " : "{");
  rtf += "deep";
  rtf += std::string(static_cast<size_t>(depth), '}');
  rtf += "}";
  for (auto _ : state) benchmark::DoNotOptimize(detail::rtf_text(rtf));
}
BENCHMARK(BM_RtfNestedGroups)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Sectioning commands whose bracket closes only at the very end.
void BM_TexFarBracket(benchmark::State& state) {
  std::string tex;
  while (tex.size() < (1u << 20)) tex += "\\section[ ";
  tex += "]{x";
  for (auto _ : state) benchmark::DoNotOptimize(detail::tex_doc(tex, false));
}
BENCHMARK(BM_TexFarBracket)->Unit(benchmark::kMillisecond);

// HTML elements nested `range(0)` deep.
void BM_HtmlNestedElements(benchmark::State& state) {
  const int64_t depth = state.range(0);
  std::string html = "<html><body>";
  for (int64_t i = 0; i < depth; ++i) html += (i % 2 ? "<div>" : "<span>");
  html += "deep words";
  for (int64_t i = depth - 1; i >= 0; --i) html += (i % 2 ? "</div>" : "</span>");
  html += "</body></html>";
  for (auto _ : state) benchmark::DoNotOptimize(detail::html_doc(html, false));
}
BENCHMARK(BM_HtmlNestedElements)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Unclosed math, brackets and braces across a 1 MiB source: no opener may be
// followed to the end of the text again and again.
void BM_TexUnclosedOpeners(benchmark::State& state) {
  std::string tex = "\\begin{document}";
  while (tex.size() < (1u << 20)) {
    tex += "\\[ $$ \\( \\begin{equation} { \\href{a}{ \\section[ \\ref[ \\x[ word ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(detail::tex_doc(tex, false));
}
BENCHMARK(BM_TexUnclosedOpeners)->Unit(benchmark::kMillisecond);

// The test fixtures, found beside this source file.
fs::path fixtures() { return fs::path(__FILE__).parent_path().parent_path() / "tests" / "fixtures"; }

// One Word 97-2003 conversion through the first converter found (antiword on
// the build machine), uncached: the cost of a changed .doc chapter.
void BM_DocConversion(benchmark::State& state) {
  const fs::path doc = fixtures() / "legacy_word" / "lighthouse.doc";
  for (auto _ : state) benchmark::DoNotOptimize(doc_to_text(doc));
}
BENCHMARK(BM_DocConversion)->Unit(benchmark::kMillisecond)->Iterations(20);

// The six chapters of the fixture project, uncached.
void BM_ScrivenerProject(benchmark::State& state) {
  const fs::path bundle = fixtures() / "scrivener" / "Novel.scriv";
  for (auto _ : state) {
    clear_document_cache();
    benchmark::DoNotOptimize(scrivener_rows(bundle, false, {}, true));
  }
}
BENCHMARK(BM_ScrivenerProject)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tallyleaf
