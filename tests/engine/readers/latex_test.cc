/*
 * Checks detail::tex_doc, which strips LaTeX mark-up down to countable prose and picks a title. It
 * is checked against fixed cases and against reference_tex, a chain of plain regex substitutions
 * that the reader's scanners must match on random sources in both heading modes. Further tests
 * keep runs of unclosed openers fast and read a .tex file through read_document.
 */
#include "engine/readers/latex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/regex.h"
#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

using testing::ReaderScratch;

// One LaTeX source and what it must give.
struct TexCase {
  const char* name;                  // what the case shows
  std::string tex;                   // the source
  bool count_headings;               // sectioning titles count too
  long long words;                   // counted words
  std::optional<std::string> title;  // the title expected
};

void PrintTo(const TexCase& c, std::ostream* os) { *os << c.name; }

class TexReaderCases : public ::testing::TestWithParam<TexCase> {};

TEST_P(TexReaderCases, CountsTheProse) {
  const TexCase& c = GetParam();
  DocumentRecord doc = detail::tex_doc(c.tex, c.count_headings);
  EXPECT_EQ(count_words(doc.text), c.words) << doc.text;
  EXPECT_EQ(doc.title, c.title);
  EXPECT_EQ(doc.ignored, 0);
  EXPECT_TRUE(doc.warnings.empty());
}

// Worked counts: math and \cite vanish, leaving Text, with, math. for 3, or 4 with Intro. \% keeps
// 50 while the % line goes. Only the document body counts, so "After the end." is dropped and
// \title supplies the title. A tie and -- split Mr., Smith, came, late. A starred chapter takes
// its title from the braces, not the brackets.
INSTANTIATE_TEST_SUITE_P(
    Sources, TexReaderCases,
    ::testing::Values(
        TexCase{"section_math_citation", R"(\section{Intro} Text with $x^2$ math \cite{key}.)",
                false, 3, "Intro"},
        TexCase{"section_counted", R"(\section{Intro} Text with $x^2$ math \cite{key}.)", true, 4,
                "Intro"},
        TexCase{"figure_dropped", R"(\includegraphics[width=3in]{fig.png})", false, 0,
                std::nullopt},
        TexCase{"link_text_counts", R"(\href{chapter-two}{the site})", false, 2, std::nullopt},
        TexCase{"escaped_percent", "50\\% of it\n% a comment line\n", false, 3, std::nullopt},
        TexCase{"body_only",
                "\\documentclass{book}\n\\title{ The Book }\n\\begin{document}\nOnce upon a "
                "time.\n\\end{document}\nAfter the end.",
                false, 4, "The Book"},
        TexCase{"unclosed_body", "\\begin{document}\nStill counted here", false, 3, std::nullopt},
        TexCase{"environments_and_math",
                "\\begin{itemize}\\item One\\end{itemize}\\begin{equation*}a=b\\end{equation*}"
                "\\[ c \\] \\( d \\) $$e$$ two",
                false, 2, std::nullopt},
        TexCase{"emphasis_and_footnote", R"(\emph{very} well\footnote{said so}---truly)", false,
                5, std::nullopt},
        TexCase{"ties_and_dashes", "Mr.~Smith came--late", false, 4, std::nullopt},
        TexCase{"line_breaks", "one\\\\\ntwo\\\\ three", false, 3, std::nullopt},
        TexCase{"labels_and_references",
                R"(See \ref{x} and \eqref{y} \label{z}\usepackage[utf8]{inputenc} done)", false,
                3, std::nullopt},
        TexCase{"starred_chapter_short_title",
                R"(\chapter*[Short]{Long Title} words here \bibliographystyle{plain})", false, 2,
                "Long Title"}),
    [](const ::testing::TestParamInfo<TexCase>& case_info) { return std::string(case_info.param.name); });

// The substitutions written directly with their patterns, as the reference
// the reader's scanners must agree with on every input.
DocumentRecord reference_tex(std::string_view raw, bool count_headings) {
  // The lookbehind keeps \% as text; any other % and the rest of its line go, line by line under
  // kMultiline.
  static const Regex comment(R"((?<!\\)%.*$)", kMultiline);
  // The body is the shortest run up to \end{document}, or to the end of the text when the closer
  // is missing.
  static const Regex body_re(R"(\\begin\{document\}(.*?)(?:\\end\{document\}|\z))", kDotAll);
  static const Regex head(
      R"(\\(?:part|chapter|section|subsection|subsubsection|paragraph)\*?(?:\[[^\]]*\])?\{([^{}]*)\})");
  static const Regex title(R"(\\title\{([^{}]*)\})");
  // The \1 back-reference makes an environment close on its own name, with an optional star on
  // either end.
  static const Regex math(
      R"(\$\$.*?\$\$|\$[^$\n]*\$|\\\[.*?\\\]|\\\(.*?\\\)|\\begin\{(equation|align|gather|eqnarray|math|displaymath|multline)\*?\}.*?\\end\{\1\*?\})",
      kDotAll);
  static const Regex link(R"(\\(?:href|hyperlink)\{[^{}]*\}\{([^{}]*)\})");
  static const Regex anchor(R"(\\hypertarget\{[^{}]*\})");
  static const Regex drop(
      R"(\\(?:label|ref|eqref|pageref|cite[a-z]*|usepackage|documentclass|input|includegraphics|include|bibliographystyle|bibliography|url|newcommand|renewcommand)\*?(?:\[[^\]]*\])*(?:\{[^{}]*\})*)");
  static const Regex env(R"(\\(?:begin|end)\{[^{}]*\})");
  static const Regex braces(R"([{}])");
  static const Regex line_break(R"(\\\\)");
  static const Regex dash(R"(-{2,}|[\x{2013}\x{2014}]|~)");
  std::string text = comment.replace(raw, "");
  std::string body = text;
  // Without \begin{document}, the whole comment-free text is the body.
  if (auto m = body_re.search(text)) body = std::string(m->group(text, 1));
  DocumentRecord doc;
  // The first sectioning command in the body wins over \title, which is searched in the full text,
  // preamble included.
  if (auto m = head.search(body)) {
    doc.title = std::string(trim(m->group(body, 1)));
  } else if (auto t = title.search(text)) {
    doc.title = std::string(trim(t->group(text, 1)));
  }
  // Unless counted, a heading goes whole; when counted, it stays, and the brace pass at the end
  // leaves its words.
  if (!count_headings) body = head.replace(body, " ");
  body = math.replace(body, " ");
  // Links keep only their visible text, padded with spaces so it cannot join neighbouring words.
  body = link.replace(body, [](const RegexMatch& m, std::string_view s) {
    return " " + std::string(m.group(s, 1)) + " ";
  });
  // Commands whose arguments are dropped go before the brace pass, which then leaves the contents
  // of kept commands such as \emph{very}.
  for (const Regex* re : {&anchor, &drop, &env, &LATEX_OTHER}) body = re->replace(body, " ");
  body = braces.replace(body, " ");
  body = line_break.replace(body, "\n");
  doc.text = dash.replace(body, " ");
  return doc;
}

TEST(TexReader, AgreesWithThePlainPatternsOnRandomSources) {
  const std::vector<std::string> pieces = {
      "\\section",  "\\chapter*", "\\subsubsection", "\\part", "[",  "]",  "{",   "}",
      "$",          "$$",         "\\[",             "\\]",    "\\(", "\\)", "\n",  "%",
      "\\%",        "word ",      "two ",            "\\\\",   "~",  "--", "\\x", "\\ref",
      "\\cite[p]",  "\\begin{equation}", "\\end{equation*}", "\\begin{math*}", "\\end{math}",
      "\\begin{displaymath}", "\\end{displaymath}", "\\begin{document}", "\\end{document}",
      "\\href{a}{b}", "\\title{T}", "*", "\\includegraphics", "\x01"};
  // The fixed seed keeps failures reproducible. Each round joins 1 to 40 pieces, including
  // mismatched starred environments, an unclosed body and a control byte.
  std::mt19937 rng(20261215);
  for (int round = 0; round < 3000; ++round) {
    std::string src;
    int n = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) src += pieces[rng() % pieces.size()];
    for (bool headings : {false, true}) {
      DocumentRecord want = reference_tex(src, headings);
      DocumentRecord got = detail::tex_doc(src, headings);
      ASSERT_EQ(got.text, want.text) << "source: " << src;
      ASSERT_EQ(got.title, want.title) << "source: " << src;
    }
  }
}

TEST(TexReader, UnclosedOpenersStayFast) {
  // Each opener would otherwise be followed to the end of the text.
  std::string src = "\\begin{document}";
  while (src.size() < 200'000) src += "\\[ $$ \\( \\begin{align} \\section[ \\ref[ \\x[ word ";
  // About 200000 characters of openers that are never closed; the words between them must still be
  // counted.
  DocumentRecord doc = detail::tex_doc(src, false);
  EXPECT_GT(count_words(doc.text), 0);
}

TEST(TexReader, ReadsAFileThroughTheFormatTable) {
  ReaderScratch dir;
  auto path = dir.write("ch1.tex",
                        "\\documentclass{article}\n\\begin{document}\n\\section{Dawn}\n"
                        "The sun rose.\n\n\\emph{Slowly}, it climbed.\n\\end{document}\n");
  // The .tex suffix sends the file to this reader; the section is left out, giving 6 words, and
  // the blank line makes 2 paragraphs.
  auto doc = read_document(path);
  EXPECT_EQ(doc->words, 6);
  EXPECT_EQ(doc->paragraphs, 2);
  EXPECT_EQ(doc->title, "Dawn");
  EXPECT_TRUE(doc->warnings.empty());
}

}  // namespace
}  // namespace tallyleaf
