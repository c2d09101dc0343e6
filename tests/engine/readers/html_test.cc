/*
 * Feeds pages to detail::html_doc, which returns prose text, a comment word count, a title and
 * warnings, and checks the words that count_words finds. Other tests go through read_document for
 * paragraphs and file decoding. The last tests stress deep nesting and random tag soup.
 */
#include "engine/readers/html.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/chapters.h"
#include "engine/regex.h"
#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

using testing::ReaderScratch;

// One page and what it must give.
struct HtmlCase {
  const char* name;                  // what the case shows
  std::string html;                  // the page
  bool count_headings;               // heading words count too
  long long words;                   // counted words
  long long ignored;                 // comment words
  std::optional<std::string> title;  // the title expected
};

// Makes gtest print a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

class HtmlReaderCases : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(HtmlReaderCases, CountsTheProse) {
  const HtmlCase& c = GetParam();
  // html_doc works on the string directly, so no file is involved.
  DocumentRecord doc = detail::html_doc(c.html, c.count_headings);
  EXPECT_EQ(count_words(doc.text), c.words) << doc.text;
  EXPECT_EQ(doc.ignored, c.ignored);
  EXPECT_EQ(doc.title, c.title);
  EXPECT_TRUE(doc.warnings.empty());
}

// Worked counts: "It was late." gives 3 with the h1 left out and 5 with it. A blank h2 is passed
// over, so h3 "Real" wins over the title element. "café don't & naïve" gives 3, as a lone & is no
// word. Table cells stay apart for 4, and the unclosed page yields open, bold, both, end.
INSTANTIATE_TEST_SUITE_P(
    Pages, HtmlReaderCases,
    ::testing::Values(
        HtmlCase{"heading_is_title", "<h1>Chapter 1</h1><p>It was late.</p>", false, 3, 0,
                 "Chapter 1"},
        HtmlCase{"heading_counted", "<h1>Chapter 1</h1><p>It was late.</p>", true, 5, 0,
                 "Chapter 1"},
        HtmlCase{"document_title",
                 "<html><head><title>Draft</title></head><body><p>Two words</p></body></html>",
                 false, 2, 0, "Draft"},
        HtmlCase{"empty_heading_passed_over", "<title>Doc</title><h2> </h2><h3>Real</h3>x",
                 false, 1, 0, "Real"},
        HtmlCase{"skipped_elements",
                 "<style>p { color: red }</style><script>var a = 1;</script>"
                 "<template><p>hidden words</p></template><noscript>no script</noscript>"
                 "<svg><text>drawn words</text></svg><p>Seen</p>",
                 false, 1, 0, std::nullopt},
        HtmlCase{"comment_words_ignored", "<p>kept</p><!-- two words -->", false, 1, 2,
                 std::nullopt},
        HtmlCase{"character_references", "<p>caf&eacute; don&#8217;t &amp; na&#xEF;ve</p>", false,
                 3, 0, std::nullopt},
        HtmlCase{"table_cells_apart",
                 "<table><tr><th>one</th><td>two</td></tr><tr><td>three</td><td>four</td></tr>"
                 "</table>",
                 false, 4, 0, std::nullopt},
        HtmlCase{"unclosed_mark_up", "<p>open <b>bold <i>both</p><div>end", false, 4, 0,
                 std::nullopt}),
    [](const ::testing::TestParamInfo<HtmlCase>& case_info) { return std::string(case_info.param.name); });

TEST(HtmlReader, BlocksBreakParagraphsAndLineBreaksDoNot) {
  ReaderScratch dir;
  // An empty file reads as zero words and raises no warning.
  auto empty = read_document(dir.write("empty.html", ""));
  EXPECT_EQ(empty->words, 0);
  EXPECT_TRUE(empty->warnings.empty());
  auto two = read_document(dir.write("two.html", "<p>One</p><p>Two</p>"));
  EXPECT_EQ(two->paragraphs, 2);
  // <br> separates a and b as words but does not start a new paragraph.
  auto one = read_document(dir.write("one.htm", "<p>a<br>b</p>"));
  EXPECT_EQ(one->words, 2);
  EXPECT_EQ(one->paragraphs, 1);
}

TEST(HtmlReader, CharsetInsideThePageDoesNotChangeTheDecoding) {
  ReaderScratch dir;
  auto path = dir.write("c.html",
                        "<html><head><meta charset=\"iso-8859-1\"></head>"
                        "<body><p>na\xc3\xafve caf\xc3\xa9</p></body></html>");
  // The bytes are read as UTF-8 whatever the meta tag claims, so the text matches the UTF-8
  // reading, not the ISO-8859-1 one.
  DocumentRecord doc = read_html(path);
  EXPECT_NE(doc.text.find("na\u00efve caf\u00e9"), std::string::npos) << doc.text;
  EXPECT_EQ(count_words(doc.text), 2);
}

TEST(HtmlReader, HundredThousandNestedElementsAreRead) {
  // The nesting, cycling div, span and b, must be read to its end: the 3 words are deep, words and
  // after.
  const int depth = 100'000;
  std::string html = "<html><body>";
  for (int i = 0; i < depth; ++i) html += (i % 3 == 0 ? "<div>" : i % 3 == 1 ? "<span>" : "<b>");
  html += "deep words";
  for (int i = depth - 1; i >= 0; --i) html += (i % 3 == 0 ? "</div>" : i % 3 == 1 ? "</span>" : "</b>");
  html += "<p>after</p></body></html>";
  DocumentRecord doc = detail::html_doc(html, false);
  EXPECT_EQ(count_words(doc.text), 3);
  // 300000 bare '<' characters followed by unclosed headings and an svg must parse without
  // throwing.
  std::string unclosed(300'000, '<');
  EXPECT_NO_THROW(detail::html_doc("<div>" + unclosed + "<h1><h1><svg>", false));
}

TEST(HtmlReader, RandomTagSoupNeverCrashesAndGivesValidText) {
  // Pieces include broken references (&#0;, a surrogate, &bogus;), lone angle brackets, CDATA and
  // processing instructions, so text and title must stay valid UTF-8 whatever the input.
  const char* pieces[] = {"<p>",    "</p>",    "<h1>",     "</h1>",   "<h2 x='1'>", "</h6>",
                          "<title>", "</title>", "<script>", "</script>", "<svg>",     "</svg>",
                          "<td>",   "</th>",   "<br/>",    "<!--",    "-->",        "&amp;",
                          "&#0;",   "&#xD800;", "&bogus;",  "word ",   "<",          ">",
                          "\xc3\xa9", "<![CDATA[", "]]>",   "<?php ?>", "<!DOCTYPE html>", "<table>"};
  // A fixed seed makes any failing page reproducible; each of 3000 rounds joins up to 59 pieces,
  // and even rounds count headings.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) html += pieces[rng() % std::size(pieces)];
    DocumentRecord doc = detail::html_doc(html, round % 2 == 0);
    ASSERT_TRUE(is_valid_utf8(doc.text)) << html;
    if (doc.title) {
      ASSERT_TRUE(is_valid_utf8(*doc.title)) << html;
    }
    ASSERT_GE(doc.ignored, 0);
  }
}

}  // namespace
}  // namespace tallyleaf
