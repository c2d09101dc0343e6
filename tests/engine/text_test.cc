/*
 * Tests the text engine: word counting, trimming, note stripping, mark-up cleaning, paragraph
 * counting, decoding, title guessing and the Markdown and plain-text readers. Fixed cases cover
 * single edge cases. Several tests build random texts from small token alphabets with a seeded
 * linear congruential generator and require the fast code to give exactly what the shared patterns
 * give. reference_strip and reference_clean apply those patterns as one whole-text substitution
 * per step, so their order of steps is the order clean_text must reproduce.
 */
#include "engine/text.h"

#include <gtest/gtest.h>

#include "engine/readers/markdown.h"
#include "support/temp_folder.h"

namespace tallyleaf {
namespace {

struct WordCase {
  const char* text;
  long long words;
};

// Apostrophes, hyphens and the curly apostrophe join runs into one word, but a comma or point
// between digits splits them ("1,000" gives 2). The counted range covers U+00D7, so the
// multiplication sign counts as a word, while U+0250 and Greek, Cyrillic and CJK letters give
// none.
TEST(CountWords, CountsLatinWordsWithJoiners) {
  const WordCase cases[] = {
      {"don't", 1},
      {"rock'n'roll", 1},
      {"e-mail", 1},
      {"na\u00efve", 1},
      {"1,000", 2},
      {"3.14", 2},
      {"'quoted'", 1},
      {"\u00d7", 1},
      {"\u00c0 \u024f \u0250", 2},  // the letters' range ends at U+024F
      {"it\u2019s", 1},
      {"word--word", 2},  // a joiner stands between two runs, never beside another
      {"a -b c- d", 4},
      {"\u0391\u03b8\u03ae\u03bd\u03b1 \u041c\u043e\u0441\u043a\u0432\u0430 \u6771\u4eac", 0},
      {"", 0},
      {"   \n\t", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;
}

TEST(CountWords, AgreesWithTheWordPattern) {
  // The samples put joiners at word edges, doubled and quoted, next to curly apostrophes and raw
  // UTF-8 bytes, where a hand-written counter is most likely to drift from the pattern.
  const char* samples[] = {"a'b'c -d- e--f 'g' h\u2019 \u00c0\u024f\u0250 x-y-z 12-3's",
                           "--a b-- ''c'' d-'e", "\xc3\xa9t\xc3\xa9 \xe2\x80\x99tis"};
  for (const char* s : samples) {
    // WORD.count gives an unsigned count (as the 3u below shows), so it is cast to the signed type
    // count_words returns.
    EXPECT_EQ(count_words(s), static_cast<long long>(WORD.count(s))) << s;
  }
}

// A multi-byte sequence cut off by the end of the text (a truncated file)
// must never move a reader past the end.
TEST(CutOffSequence, TrimAndCountsStayInsideTheText) {
  // Each case ends inside a multi-byte sequence: a lone lead byte, two of three bytes, two of four
  // after a word, and a carriage return before a cut-off lead.
  const std::string cases[] = {"\xed", "\xe2\x80", " word \xf0\x9f", "\xc3", "a\r\xe1"};
  for (const std::string& s : cases) {
    SCOPED_TRACE(s);
    std::string_view trimmed = trim(s);
    EXPECT_LE(trimmed.size(), s.size());
    EXPECT_GE(count_words(s), 0);
    // Steps back over continuation bytes (10xxxxxx) to the lead of the last sequence; for " word
    // \xf0\x9f" pos goes from 7 to 6.
    size_t pos = s.size() - 1;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    // next_codepoint advances pos as it reads; the cut-off sequence must give one U+FFFD and leave
    // pos exactly at the end, never beyond it.
    EXPECT_EQ(next_codepoint(s, pos), U'\xFFFD');
    EXPECT_EQ(pos, s.size());
  }
  // The cut-off tail is no letter, so only "word" counts.
  EXPECT_EQ(count_words(" word \xf0\x9f"), 1);
  EXPECT_EQ(trim("\xed"), "\xed");
}

// Front matter followed by bytes that are not UTF-8: the bad bytes are
// repaired before the front matter is cut off, as in clean_text.
TEST(IgnoredWords, FrontMatterBeforeBytesThatAreNotUtf8) {
  // The front matter holds bad bytes; it is still recognised after repair, and only the two words
  // inside the note block count as ignored.
  std::string raw = "---\ntitle: \xff\xfe\xfd\n---\n\xff<!-- NOTE: START -->two words<!-- NOTE: END -->";
  EXPECT_EQ(ignored_words(raw), 2);
  EXPECT_EQ(ignored_words("---\na: \xff\xff\xff\xff\n---\n"), 0);
}

TEST(StripNotes, NoteBlocksMatchNamesWithoutCase) {
  // The start and end names differ only in case, so they pair: "a b" is removed and ignored,
  // leaving "c".
  DocumentRecord doc = markdown_doc("<!-- editor:start --> a b <!-- EDITOR:END --> c");
  EXPECT_EQ(count_words(doc.text), 1);
  EXPECT_EQ(doc.ignored, 2);
  EXPECT_TRUE(doc.warnings.empty());
}

TEST(StripNotes, UnmatchedMarkersWarnAndKeepText) {
  // A:START and B:END do not pair, so both count as unmatched and "a" and "b" stay counted.
  DocumentRecord doc = markdown_doc("<!-- A:START --> a <!-- B:END --> b");
  EXPECT_EQ(count_words(doc.text), 2);
  EXPECT_EQ(doc.ignored, 0);
  ASSERT_EQ(doc.warnings.size(), 1u);
  EXPECT_EQ(doc.warnings[0],
            "2 unmatched NOTE:START/END marker(s); text after an unclosed START may still be "
            "counted");
}

TEST(StripNotes, NoteQuotesAreRemovedWholeOnlyWhenTheyOpenWithATag) {
  // The quote opens with a bold [EDITOR: ...] tag, so both its lines go: "EDITOR fix this now and
  // this" is 6 ignored words, leaving "Before. After.".
  DocumentRecord note = markdown_doc("Before.\n\n> **[EDITOR: fix this]** now\n> and this\n\nAfter.\n");
  EXPECT_EQ(count_words(note.text), 2);
  EXPECT_EQ(note.ignored, 6);

  // The tag stands on the second line, so the quote stays and "a plain quote NOTE x" counts 5.
  DocumentRecord plain = markdown_doc("> a plain quote\n> [NOTE: x]\n");
  EXPECT_EQ(count_words(plain.text), 5);
  EXPECT_EQ(plain.ignored, 0);
}

TEST(StripNotes, HiddenCommentLines) {
  DocumentRecord doc = markdown_doc("[//]: # (hidden words)\nvisible\n[comment]: # (more)\n");
  EXPECT_EQ(count_words(doc.text), 1);
  EXPECT_EQ(doc.ignored, 2 + 2);  // "hidden words", then "comment" and "more"
}

TEST(StripNotes, RemovedPiecesInOrderTaken) {
  // Each removed piece becomes one space: "x", three original spaces and two replacement spaces,
  // "y" gives "x     y".
  StrippedNotes s = strip_notes("x <!-- N:START -->a<!-- N:END --> <!-- c --> y");
  ASSERT_EQ(s.removed.size(), 2u);
  EXPECT_EQ(s.removed[0], "<!-- N:START -->a<!-- N:END -->");
  EXPECT_EQ(s.removed[1], "<!-- c -->");
  EXPECT_EQ(s.text, "x     y");
  EXPECT_EQ(s.unmatched, 0);
}

struct CleanCase {
  const char* name;
  const char* raw;
  bool headings;
  long long words;
};

TEST(CleanText, RemovesMarkUpAndKeepsProse) {
  // Front matter counts only at the very start and only when closed by a line break; a lone "#"
  // swallows the next line; an unclosed fence removes nothing; \vspace{2em} becomes a space, so "a
  // b kept c" is 4.
  const CleanCase cases[] = {
      {"front matter", "---\ntitle: A B C\n---\nOne two.\n", false, 2},
      {"front matter without a following line break stays", "---\ntitle: A\n---", false, 2},
      {"front matter only at the start", "x\n---\ntitle: A\n---\n", false, 3},
      {"heading removed", "# Title Here\nBody text.\n", false, 2},
      {"heading counted", "# Title Here\nBody text.\n", true, 4},
      {"hash tag is no heading", "#Title\n", false, 1},
      {"seven hashes is no heading", "####### Title\n", false, 1},
      {"lone hash takes the next line", "#\nSwallowed line\nKept\n", false, 1},
      {"code fence", "a\n```\ncode here\n```\nb\n", false, 2},
      {"unclosed fence removes nothing", "a\n```\ncode here\n", false, 3},
      {"image and link", "![alt text](p.png) see [the link](http://x.y/z) end", false, 4},
      {"layout command", "a\\vspace{2em}b \\textit{kept} c", false, 4},
      {"emphasis and snake case", "**bold** _it_ snake_case", false, 3},
      {"dashes split", "word--word and word\u2014word, well-known", false, 6},
      {"braces", "{a}{b}", false, 2},
  };
  for (const auto& c : cases) {
    // The headings flag picks MD_HEADING over HEADING_LINE, as in reference_clean, which keeps
    // heading words counted.
    EXPECT_EQ(count_words(clean_text(c.raw, c.headings)), c.words) << c.name;
  }
}

TEST(CleanText, ParagraphBreaksFollowTheHardBreakRule) {
  auto paragraphs = [](const char* raw) { return count_paragraphs(clean_text(raw)); };
  // Only the plain two-newline break keeps paragraphs apart; three newlines, CRLF pairs or two
  // trailing spaces are taken away by HARD_BREAK and leave one paragraph.
  EXPECT_EQ(paragraphs("One a.\n\nTwo b.\n\nThree c.\n"), 3);
  EXPECT_EQ(paragraphs("One a.\n\n\nTwo b.\n\n\nThree c.\n"), 1);
  EXPECT_EQ(paragraphs("One a.\r\n\r\nTwo b.\r\n"), 1);
  EXPECT_EQ(paragraphs("One a.  \n\nTwo b.\n"), 1);
}

TEST(CleanText, LineEndBreaksAgreeWithTheirPattern) {
  // Over an alphabet that only the line-end rule touches, cleaning must do
  // exactly what the multi-line pattern does.
  const char* alphabet[] = {" ", "\t", "\n", "\r", "\\", "1", "\u00a0", "\u0085", "\u2028", "\n\n"};
  uint32_t seed = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Taken before the seed moves, so lengths run from 0 to 11 tokens.
    int len = static_cast<int>(seed % 12);
    for (int k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The high bits are used because the low bits of this generator repeat over short cycles.
      text += alphabet[(seed >> 16) % 10];
    }
    // One more step so the next round's length is not tied to this round's last pick; the fixed
    // seed keeps any failure reproducible.
    seed = seed * 1103515245u + 12345u;
    ASSERT_EQ(clean_text(text), HARD_BREAK.replace(text, "")) << ::testing::PrintToString(text);
  }
}

// The cleaning steps written directly with the shared patterns, one
// whole-text substitution each: the reference the fast cleaning must match.
StrippedNotes reference_strip(const std::string& input) {
  StrippedNotes out;
  auto take = [&](const RegexMatch& m, std::string_view s) {
    out.removed.emplace_back(m.group(s, 0));
    return std::string(" ");
  };
  std::string text = NOTE_BLOCK.replace(input, take);
  // Counted after paired blocks are gone, so only markers left without a partner count.
  out.unmatched = static_cast<long long>(NOTE_MARKER.count(text));
  text = QUOTE_BLOCK.replace(text, [&](const RegexMatch& m, std::string_view s) {
    // Only a quote whose start matches NOTE_QUOTE is taken; other quotes return unchanged and add
    // nothing to removed.
    if (NOTE_QUOTE.match_at(s, m.begin)) return take(m, s);
    return std::string(m.group(s, 0));
  });
  text = HTML_COMMENT.replace(text, take);
  out.text = PANDOC_COMMENT.replace(text, take);
  return out;
}

std::string reference_clean(const std::string& raw, bool headings) {
  std::string text = raw;
  // Anchored at offset 0, so front matter later in the text stays.
  if (auto m = YAML_FRONT.match_at(text, 0)) text.erase(0, m->end);
  text = reference_strip(text).text;
  text = CODE_FENCE.replace(text, "");
  text = LATEX_LAYOUT.replace(text, " ");
  text = MD_IMAGE.replace(text, "");
  // A link keeps only its text, group 1; images were already removed whole.
  text = MD_LINK.replace(text, [](const RegexMatch& m, std::string_view s) {
    return std::string(m.group(s, 1));
  });
  text = (headings ? MD_HEADING : HEADING_LINE).replace(text, "");
  text = LATEX_OTHER.replace(text, " ");
  for (char& c : text) {
    if (c == '{' || c == '}') c = ' ';
  }
  text = MD_EMPH.replace(text, "");
  text = HARD_BREAK.replace(text, "");
  return DASH.replace(text, " ");
}

TEST(CleanText, AgreesWithThePatternsStepByStep) {
  const char* tokens[] = {"<!-- A:START -->", "<!-- a:end -->", "<!-- B:END -->", "<!--", "-->",
                          "word", " ", "\n", "\n\n", "[", "]", "(", ")", "![", "](", "\\vspace",
                          "\\emph", "{", "}", "*", "> [NOTE: x]", "> q", "# ", "```", "--",
                          "\u2014", "[//]: # (c)", "---\n", "\\", "_"};
  // The count of tokens, 30, taken from the array size so tokens can be added freely.
  const size_t n = sizeof tokens / sizeof *tokens;
  uint32_t seed = 2024;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    int len = static_cast<int>(seed % 16);
    for (int k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += tokens[(seed >> 16) % n];
    }
    seed = seed * 1103515245u + 12345u;
    StrippedNotes fast = strip_notes(text), ref = reference_strip(text);
    ASSERT_EQ(fast.text, ref.text) << ::testing::PrintToString(text);
    ASSERT_EQ(fast.removed, ref.removed) << ::testing::PrintToString(text);
    ASSERT_EQ(fast.unmatched, ref.unmatched) << ::testing::PrintToString(text);
    // Even rounds clean with headings kept and odd rounds without, so both heading patterns are
    // checked.
    ASSERT_EQ(clean_text(text, round % 2 == 0), reference_clean(text, round % 2 == 0))
        << ::testing::PrintToString(text);
  }
}

TEST(CleanText, OpenersWithoutClosersStayLinear) {
  // Each of these once cost a scan to the end of the text per opener; a
  // megabyte of them must still clean in moments, not hours.
  const char* openers[] = {"<!-- ", "<!-- N:START --> ", "![ ", "[ ", "\\x[ ", "\\vspace{ ",
                           "[a](", "\\vspace[ "};
  // Each opener repeated to a megabyte with no closer; a scan to the end per opener would be
  // quadratic.
  for (const char* opener : openers) {
    std::string text;
    while (text.size() < 1'000'000) text += opener;
    std::string cleaned = clean_text(text);
    // Cleaning may turn pieces into spaces but may add no more than a few bytes.
    EXPECT_LE(cleaned.size(), text.size() + 16) << opener;
  }
  // 200,000 open brackets and one close with no "(" after form no link, so nothing changes.
  std::string many_links(200'000, '[');
  many_links += "]";
  EXPECT_EQ(clean_text(many_links), many_links);
}

TEST(Paragraphs, AgreeWithSplittingAtBlankLines) {
  const Regex blank(R"(\n\s*\n)");
  // Splits at each blank-line run and counts only the pieces that hold a word, plus the piece
  // after the last break.
  auto reference = [&](const std::string& text) {
    long long n = 0;
    size_t start = 0;
    blank.for_each(text, [&](const RegexMatch& m, std::string_view) {
      n += count_words(text.substr(start, m.begin - start)) > 0;
      start = m.end;
      return true;
    });
    return n + (count_words(text.substr(start)) > 0);
  };
  const char* alphabet[] = {" ", "\t", "\n", "\r", "w", "x y", "\u00a0", "\u2028", "\n\n", "."};
  uint32_t seed = 99;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int len = static_cast<int>(seed % 14);
    for (int k = 0; k < len; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % 10];
    }
    seed = seed * 1103515245u + 12345u;
    ASSERT_EQ(count_paragraphs(text), reference(text)) << ::testing::PrintToString(text);
  }
}

TEST(Paragraphs, CountOnlyPiecesWithWords) {
  // The piece holding only an em dash has no word, so two paragraphs.
  EXPECT_EQ(count_paragraphs("a\n\n\u2014\n\nb"), 2);
  EXPECT_EQ(count_paragraphs(""), 0);
}

TEST(DecodeText, ChoosesTheEncodingByContent) {
  EXPECT_EQ(decode_text("caf\xc3\xa9"), "caf\u00e9");
  EXPECT_EQ(decode_text("\xef\xbb\xbf# T"), "# T");
  // Not valid UTF-8, so the bytes read as Windows-1252, where 0x93 and 0x94 are curly quotes; the
  // five bytes below are undefined there and become U+FFFD.
  EXPECT_EQ(decode_text("caf\xe9 \x93q\x94"), "caf\u00e9 \u201cq\u201d");
  EXPECT_EQ(decode_text("\x81\x8d\x8f\x90\x9d"), "\ufffd\ufffd\ufffd\ufffd\ufffd");
  // A byte-order mark selects UTF-16 little or big endian; a lone surrogate or a trailing odd byte
  // becomes U+FFFD.
  EXPECT_EQ(decode_text(std::string("\xff\xfeH\0i\0", 6)), "Hi");
  EXPECT_EQ(decode_text(std::string("\xfe\xff\0H\0i", 6)), "Hi");
  EXPECT_EQ(decode_text(std::string("\xff\xfe\x00\xd8H\0", 6)), "\ufffdH");  // lone surrogate
  EXPECT_EQ(decode_text(std::string("\xff\xfeH\0i", 5)), "H\ufffd");        // odd byte
  EXPECT_EQ(decode_text("a\r\nb"), "a\r\nb");
}

TEST(DecodeText, ByteOrderMarkIsDroppedBeforeTheFallback) {
  // A UTF-8 mark followed by an invalid byte: the mark must not read as letters.
  std::string raw = "\xef\xbb\xbf# Title\nna\xefve\n";
  std::string text = decode_text(raw);
  EXPECT_EQ(text, "# Title\nna\u00efve\n");
  DocumentRecord doc = markdown_doc(text);
  EXPECT_EQ(doc.title, "Title");
  // The heading is removed, leaving only "naïve".
  EXPECT_EQ(count_words(doc.text), 1);
}

TEST(Titles, GuessTitle) {
  EXPECT_EQ(guess_title("## Chapter 3"), "Chapter 3");
  // Leading emphasis marks are stripped but trailing ones stay; a line ending in a full stop is no
  // title.
  EXPECT_EQ(guess_title("**Chapter One**"), "Chapter One**");
  EXPECT_EQ(guess_title("The End."), std::nullopt);
  // 70 characters is the longest title allowed.
  EXPECT_EQ(guess_title(std::string(71, 'x')), std::nullopt);
  EXPECT_EQ(guess_title(std::string(70, 'x')), std::string(70, 'x'));
  EXPECT_EQ(guess_title(std::nullopt), std::nullopt);
  EXPECT_EQ(guess_title("  ==  "), std::nullopt);
  // Bytes that are not UTF-8 are repaired before the title pattern runs.
  EXPECT_EQ(guess_title("# Caf\xe9"), "Caf\xef\xbf\xbd");
  EXPECT_EQ(guess_title("\xdf"), "\xef\xbf\xbd");
}

TEST(Titles, ChapterTitleIsTheFirstLevelOneHeading) {
  // The level-two heading is skipped, trailing spaces trimmed and only the first level-one heading
  // used.
  EXPECT_EQ(chapter_title("## Sub\n# Real  \n# Second"), "Real");
  EXPECT_EQ(chapter_title("no heading", "fallback"), "fallback");
  // As in cleaning, a lone "#" takes the next line as its heading.
  EXPECT_EQ(chapter_title("#\nNext Line\n"), "Next Line");
  EXPECT_EQ(chapter_title("---\ntitle: x\n---\n# In Body\n"), "In Body");
}

TEST(PlainDoc, OneParagraphPerLineWithoutBlankLines) {
  DocumentRecord five = plain_doc("Line one\nLine two\nLine three\nLine four\nLine five\n");
  EXPECT_EQ(count_paragraphs(five.text), 5);
  EXPECT_EQ(five.title, "Line one");

  // Once a blank line appears, only blank lines split paragraphs, so five lines give two.
  DocumentRecord blocks = plain_doc("A a\nB b\n\nC c\nD d\nE e\n");
  EXPECT_EQ(count_paragraphs(blocks.text), 2);

  // The literal is split so the hex escape \x0b stops before "f", itself a hex digit.
  DocumentRecord separators = plain_doc("one\u2028two\u2029three\x0b" "four");
  EXPECT_EQ(count_paragraphs(separators.text), 4);
  EXPECT_EQ(plain_doc("   \n\n").title, std::nullopt);
}

TEST(Readers, MarkdownAndPlainFromFiles) {
  testing::TempFolder dir;
  auto md = dir.write("c.md", "# Opening\n\nShe said <!-- TODO: fix --> hello.\n");
  auto txt = dir.write("c.txt", "The Title\n\nBody words here.\n");
  DocumentRecord m = read_markdown(md);
  EXPECT_EQ(m.title, "Opening");
  EXPECT_EQ(count_words(m.text), 3);
  EXPECT_EQ(m.ignored, 2);
  // The title line still counts here: "The Title Body words here" is 5.
  DocumentRecord t = read_plain(txt, true);
  EXPECT_EQ(t.title, "The Title");
  EXPECT_EQ(count_words(t.text), 5);
  EXPECT_THROW(read_markdown(dir.path() / "missing.md"), std::filesystem::filesystem_error);
}

TEST(Regex, ReplaceHandlesEmptyMatchesAndInvalidText) {
  Regex optional_a("a*");
  // Empty before the first b, "aa" as one match, empty before the second b, empty at the end:
  // "-b--b-".
  EXPECT_EQ(optional_a.replace("baab", "-"), "-b--b-");  // an empty match may follow a non-empty one
  Regex any(".");
  EXPECT_EQ(any.count("x\xffy"), 3u);  // a bad byte is one replacement character
}

}  // namespace
}  // namespace tallyleaf
