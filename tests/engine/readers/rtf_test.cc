#include "engine/readers/rtf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/chapters.h"
#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

using testing::ReaderScratch;

// One Rich Text snippet and what it must give.
struct RtfCase {
  const char* name;      // what the case shows
  std::string rtf;       // the file's bytes
  std::string text;      // the prose expected ("" to skip the check)
  // Checked in every case, even when the text check is skipped, so cases whose prose is left
  // unchecked are pinned by this count alone.
  long long words;       // counted words
};

// gtest prints a failing parameter through PrintTo, so a failure names the case instead of dumping
// the struct's bytes.
void PrintTo(const RtfCase& c, std::ostream* os) { *os << c.name; }

class RtfReaderCases : public ::testing::TestWithParam<RtfCase> {};

TEST_P(RtfReaderCases, GivesTheProse) {
  const RtfCase& c = GetParam();
  // The bytes go straight to the text function with no file involved. For example,
  // "line_breaks_in_file_are_not_text" expects a raw CR LF to vanish, giving "twowords", while a
  // backslash before a newline gives a paragraph break.
  std::string text = detail::rtf_text(c.rtf);
  if (!c.text.empty()) {
    EXPECT_EQ(text, c.text);
  }
  EXPECT_EQ(count_words(text), c.words) << text;
}

// The name generator turns each case into a test named after RtfCase::name, so names must be
// unique and hold only letters, digits and underscores. In "binary_data_skipped", \bin6 takes the
// six bytes "}}{x{}" as data, so the \pict group is still open when "b" arrives and drops it. The
// next brace closes that group, "c " is kept, and \bin99 swallows the short rest, leaving "ac ".
INSTANTIATE_TEST_SUITE_P(
    Tokens, RtfReaderCases,
    ::testing::Values(
        RtfCase{"paragraphs", R"({\rtf1\ansi Hello\par World})", "Hello\n\nWorld", 2},
        RtfCase{"header_tables_dropped",
                R"({\rtf1{\fonttbl{\f0\froman Times New Roman;}}{\colortbl;\red0\green0\blue0;})"
                R"({\stylesheet{\s0 Normal Style;}}{\info{\title Secret Title}}{\header Head words})"
                R"({\footer Foot words}{\pict\pngblip 89504e47}Body text\par})",
                "", 2},
        RtfCase{"comment_dropped", R"({\rtf1 One {\*\annotation two three} four})", "", 2},
        RtfCase{"footnote_inline", R"({\rtf1 word{\footnote note}next})", "", 3},
        RtfCase{"ignorable_footnote_counted_apart",
                R"({\rtf1 word{\*\footnote\pard\plain note text}next})", "", 4},
        RtfCase{"code_page_1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9})", "caf\u00e9", 1},
        RtfCase{"unicode_with_fallback", R"({\rtf1 it\u8217's})", "it\u2019s", 1},
        RtfCase{"fallback_length_zero", R"({\rtf1{\uc0\u8220 Quote}})", "\u201cQuote", 1},
        RtfCase{"fallback_length_restored", R"({\rtf1\uc2{\uc0\u8220 A}\u8221 xyB})",
                "\u201cA\u201dB", 2},
        RtfCase{"fallback_hex_byte_dropped", R"({\rtf1 it\u8217\'92s})", "it\u2019s", 1},
        RtfCase{"cyrillic_code_page", R"({\rtf1\ansi\ansicpg1251 \'e0})", "\u0430", 0},
        RtfCase{"double_byte_code_page", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", "\u3042", 0},
        RtfCase{"undefined_byte", R"({\rtf1\ansi\ansicpg1252 a\'81b})", "a\ufffdb", 2},
        RtfCase{"unknown_code_page", R"({\rtf1\ansi\ansicpg99999 caf\'e9})", "caf\u00e9", 1},
        RtfCase{"table_cells_apart",
                R"({\rtf1\trowd\cellx1000\cellx2000 one\cell two\cell\row three\cell four\cell\row})",
                "", 4},
        RtfCase{"control_symbols", R"({\rtf1 a\~b non\_stop \{x\} back\\slash op\-tional})",
                "a b non-stop {x} back\\slash optional", 7},
        RtfCase{"line_breaks_in_file_are_not_text", "{\\rtf1 two\r\nwords\\\npara}",
                "twowords\n\npara", 2},
        RtfCase{"lone_high_surrogate", R"({\rtf1 a\u-10179?b})", "a\ufffdb", 2},
        RtfCase{"lone_low_surrogate", R"({\rtf1 a\u56832?b})", "a\ufffdb", 2},
        RtfCase{"surrogate_pair_joined", R"({\rtf1 a\u55357?\u56832?b})", "a\U0001F600b", 2},
        RtfCase{"text_control_words",
                R"({\rtf1 one\emdash two\tab three\line four\ldblquote five\rdblquote})",
                "one\u2014two\tthree\nfour\u201cfive\u201d", 5},
        RtfCase{"three_paragraph_breaks_collapse", R"({\rtf1 a\par\par\par b})", "a\n\nb", 2},
        RtfCase{"binary_data_skipped", "{\\rtf1 a{\\pict\\bin6 }}{x{}b}c \\bin99 zz}",
                 "ac ", 1},
        RtfCase{"stray_closing_brace", R"({\rtf1 a}} b {c})", "a b c", 3},
        RtfCase{"tracked_deletion_left_out",
                R"({\rtf1 The {\deleted\revauthdel1\revdttmdel0 old grey }dog barked})",
                "The dog barked", 3},
        RtfCase{"deleted0_ends_the_deletion", R"({\rtf1 keep \deleted gone away \deleted0 kept})",
                "keep kept", 2},
        RtfCase{"plain_ends_the_deletion", R"({\rtf1 one \deleted two \plain three})", "one three", 2},
        RtfCase{"deletion_inside_a_word_takes_its_bytes",
                R"({\rtf1\ansi caf{\deleted \'e9s}\'e9})", "caf\u00e9", 1}),
    [](const ::testing::TestParamInfo<RtfCase>& case_info) { return std::string(case_info.param.name); });

// Deleted runs drop out along with their own spaces, so "The ship{\deleted , old and tired,}
// sailed" reads "The ship sailed". The revision table is an ignorable group, so its author names
// never reach the text, and the annotation is left out as well.
TEST(RtfReader, TrackedDeletionsAreLeftOutAndReported) {
  // Word marks deleted text with \deleted in the run's formatting; it is no
  // longer part of the chapter, as with Word and OpenDocument files.
  ReaderScratch dir;
  auto path = dir.write("revised.rtf",
                        R"({\rtf1\ansi{\*\revtbl{Unknown;}{Ann;}}The ship{\deleted\revauthdel1 , old )"
                        R"(and tired,} sailed{\deleted  at dawn}.\par Next{\*\annotation a note} line.})");
  DocumentRecord doc = read_rtf(path);
  EXPECT_EQ(doc.text, "The ship sailed.\n\nNext line.");
  EXPECT_EQ(count_words(doc.text), 5);
  // The left-out words are counted and reported through ignored.
  EXPECT_EQ(doc.ignored, 5);
}

TEST(RtfReader, ReadsAFileThroughThePlainTextRules) {
  ReaderScratch dir;
  // Blank lines and spaces before the opening brace must not stop the file from being taken as
  // Rich Text.
  auto path = dir.write("c.rtf", "\n\n  {\\rtf1\\ansi Hello\\par World}");
  DocumentRecord doc = read_rtf(path);
  // The title is expected to be the first paragraph, and read_document counts the same text as 2
  // words in 2 paragraphs.
  EXPECT_EQ(doc.title, "Hello");
  EXPECT_EQ(doc.ignored, 0);
  EXPECT_TRUE(doc.warnings.empty());
  auto full = read_document(path);
  EXPECT_EQ(full->words, 2);
  EXPECT_EQ(full->paragraphs, 2);
}

TEST(RtfReader, FootnotesAndTableCellsFromRealWritersStayApart) {
  const std::filesystem::path dir = std::filesystem::path(TALLYLEAF_FIXTURES) / "rtf";
  // The same document as saved by two different writers; each must give 15 words.
  for (const char* name : {"footnote-table-pandoc.rtf", "footnote-table-office.rtf"}) {
    DocumentRecord doc = read_rtf(dir / name);
    EXPECT_EQ(count_words(doc.text), 15) << name << ": " << doc.text;
    EXPECT_NE(doc.text.find("The footnote text here."), std::string::npos) << name;
    // Each glued string is what two neighbouring pieces would become if a footnote or cell
    // boundary added no space, such as "onetwo" from two table cells.
    for (const char* glued : {"noteThe", "here.after", "AB", "onetwo", "threefour"}) {
      EXPECT_EQ(doc.text.find(glued), std::string::npos) << name << " glued " << glued;
    }
  }
}

TEST(RtfReader, PlainTextWithTheExtensionIsRefusedWithASentence) {
  ReaderScratch dir;
  auto path = dir.write("notes.rtf", "Just some words, not Rich Text.");
  // The refusal arrives as a warning on the record rather than as an exception, and nothing is
  // counted.
  auto doc = read_document(path);
  EXPECT_EQ(doc->words, 0);
  ASSERT_EQ(doc->warnings.size(), 1u);
  EXPECT_EQ(doc->warnings[0], "This doesn't look like a Rich Text (.rtf) file.");
}

TEST(RtfReader, UnicodeEscapeBeyondEveryCharacterIsReported) {
  ReaderScratch dir;
  // 2000000 is above the largest Unicode code point, 0x10FFFF (1114111), so no character can be
  // produced from it.
  auto path = dir.write("bad.rtf", R"({\rtf1 ok \u2000000? more})");
  auto doc = read_document(path);
  EXPECT_EQ(doc->words, 0);
  ASSERT_EQ(doc->warnings.size(), 1u);
  EXPECT_EQ(doc->warnings[0],
            "This file could not be read (invalid character: the Unicode escape \\u2000000 names "
            "no character).");
}

// Reading to the end at this depth is itself part of the check, since a call per nested group
// could exhaust the stack.
TEST(RtfReader, HundredThousandNestedGroupsAreReadWithoutRecursion) {
  const int depth = 100'000;
  std::string rtf = "{\\rtf1 start ";
  for (int i = 0; i < depth; ++i) rtf += (i % 2 ? "{\\uc2" : "{");
  rtf += "deep \\u8217xxword";
  for (int i = 0; i < depth; ++i) rtf += "}";
  rtf += " after\\u8217?s}";
  std::string text = detail::rtf_text(rtf);
  // Inside, two fallback characters follow \u; outside, the length is 1 again.
  EXPECT_EQ(text, "start deep \u2019word after\u2019s");
}

TEST(RtfReader, EndlessOpenGroupsAndEscapesNeverCrash) {
  for (std::string body : {std::string(200'000, '{'), std::string(200'000, '}'),
                           std::string("\\"), std::string("\\'"), std::string("\\'4"),
                           std::string("\\u"), std::string("\\u-"), std::string("\\uc99999999999999999999 x"),
                           std::string("{\\*") + std::string(1000, '{')}) {
    // Only the first 20 characters go into the message, since several bodies are 200,000
    // characters long.
    EXPECT_NO_THROW(detail::rtf_text("{\\rtf1 " + body)) << body.substr(0, 20);
  }
}

TEST(RtfReader, RandomTokenSoupNeverCrashesAndGivesValidText) {
  const char* pieces[] = {"{",        "}",      "\\*",    "\\u",     "\\u-10179", "\\u56832",
                          "\\uc3",    "\\uc0",  "\\'e9",  "\\'8",    "\\'",       "\\",
                          "\\par ",   "\\cell", "\\row",  "\\bin3 ", "\\bin",     "\\footnote",
                          "\\fonttbl", "\\pict", "word ",  "\r\n",   "\xff\xfe",  "\\ansicpg932",
                          "?",        "\\~",    "\\_",    "\\\n",   "-5",        "12345678901234567890"};
  // A fixed seed makes each failing round reproducible, and the rtf string in the failure message
  // gives the exact input.
  std::mt19937 rng(4);
  for (int round = 0; round < 5000; ++round) {
    std::string rtf = "{\\rtf1 ";
    // Each round joins 0 to 59 pieces, so both empty bodies and long mixes occur.
    int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) rtf += pieces[rng() % std::size(pieces)];
    std::string text;
    try {
      text = detail::rtf_text(rtf);
    } catch (const ReadError&) {
      continue;  // a \u number beyond every character is reported, not a crash
    }
    // Stray high bytes, cut-off escapes and lone surrogates must all still yield valid UTF-8, as
    // the fixed cases show with U+FFFD replacements.
    ASSERT_TRUE(is_valid_utf8(text)) << rtf;
  }
}

}  // namespace
}  // namespace tallyleaf
