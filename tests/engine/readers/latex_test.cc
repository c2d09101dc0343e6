#include "engine/readers/latex.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/chapters.h"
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
    [](const ::testing::TestParamInfo<TexCase>& info) { return std::string(info.param.name); });

TEST(TexReader, ReadsAFileThroughTheFormatTable) {
  ReaderScratch dir;
  auto path = dir.write("ch1.tex",
                        "\\documentclass{article}\n\\begin{document}\n\\section{Dawn}\n"
                        "The sun rose.\n\n\\emph{Slowly}, it climbed.\n\\end{document}\n");
  auto doc = read_document(path);
  EXPECT_EQ(doc->words, 6);
  EXPECT_EQ(doc->paragraphs, 2);
  EXPECT_EQ(doc->title, "Dawn");
  EXPECT_TRUE(doc->warnings.empty());
}

}  // namespace
}  // namespace tallyleaf
