/*
 * Checks the markdown-family readers on .qmd, .rmd, .mdx and .textpack inputs, each written to an
 * OfficeScratch directory and read back through read_document or read_quarto. Shortcode removal is
 * checked against a Regex reference on pseudo-random inputs and on one long input. The .mdx cases
 * check which lines, tags and expressions drop out of the count. The .textpack cases check which
 * zip member is taken as the text, and the exact warning given for each failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/readers/markdown.h"
#include "support/office_files.h"

namespace tallyleaf {
namespace {

using testing::OfficeScratch;
using testing::set_declared_size;
using testing::write_zip_archive;

// Returns the lone warning, or a placeholder such as "<0 warnings>" so that a failed comparison
// shows the count.
std::string only_warning(const DocumentRecord& doc) {
  return doc.warnings.size() == 1 ? doc.warnings[0]
                                  : "<" + std::to_string(doc.warnings.size()) + " warnings>";
}

TEST(MarkdownDialects, ShortcodesAgreeWithTheirPatternAndStayLinear) {
  // Reference behaviour: anything from "{{<" or "{{%" to the nearest ">}}" or "%}}" is replaced,
  // so mixed pairs such as "{{< x %}}" match too.
  const Regex shortcode(R"(\{\{[<%].*?[>%]\}\})", kDotAll);
  const char* tokens[] = {"{{", "<", "%", ">", "}}", "}", "{", "w ", "\n", "{{<", "%}}"};
  OfficeScratch dir;
  uint32_t seed = 7;
  for (int round = 0; round < 600; ++round) {
    std::string text;
    // The length is seed % 12, so each text has 0 to 11 tokens and may be empty. Each token index
    // is taken from bits 16 and up of a linear congruential step, mod 11.
    for (int k = static_cast<int>(seed % 12); k > 0; --k) {
      seed = seed * 1103515245u + 12345u;
      text += tokens[(seed >> 16) % 11];
    }
    seed = seed * 1103515245u + 12345u;
    DocumentRecord fast = read_quarto(dir.write("r.qmd", text));
    DocumentRecord slow = markdown_doc(shortcode.replace(text, " "));
    // The reader's own path must give exactly what markdown_doc gives after the reference
    // replacement. PrintToString escapes the failing input so that its newlines stay visible.
    ASSERT_EQ(fast.text, slow.text) << ::testing::PrintToString(text);
  }
  std::string openers;
  while (openers.size() < 1'000'000) openers += "{{< a }}";
  EXPECT_GE(read_quarto(dir.write("big.qmd", openers)).text.size() + 16, openers.size());
}

TEST(MarkdownDialects, QuartoShortcodesAreRemoved) {
  struct Case {
    const char* raw;
    long long words;
  };
  // Each case is read as both .qmd and .rmd with the same count. In the last case, 3 words come
  // from "Words." plus "{braces stay}": the heading and the fenced chunk add nothing, and lone
  // braces are not shortcodes.
  const std::vector<Case> cases = {
      {"First paragraph here.\n\n{{< pagebreak >}}\n\nSecond one.\n", 5},
      {"{{% note %}}text{{% /note %}}\n", 1},
      {"A {{< video https://example.com/clip.mp4 title=\"Long clip name\" >}} b\n", 2},
      {"Mixed {{< kbd Ctrl %}} brackets\n", 2},
      {"# Heading\n\nWords.\n\n```{r}\nx <- c(1, 2)\n```\n\n{braces stay}\n", 3},
  };
  OfficeScratch dir;
  int n = 0;
  for (const Case& c : cases) {
    for (const char* ext : {".qmd", ".rmd"}) {
      auto doc = read_document(dir.write("q" + std::to_string(n++) + ext, c.raw));
      EXPECT_EQ(doc->words, c.words) << c.raw << ext;
    }
  }
  // With headings counted, 4 words come from "The Title" plus "One two.", and the title still
  // comes from the heading.
  auto titled = read_document(dir.write("t.qmd", "# The Title\n\nOne {{< pagebreak >}} two.\n"), true);
  EXPECT_EQ(titled->title, "The Title");
  EXPECT_EQ(titled->words, 4);
}

TEST(MarkdownDialects, MdxImportsTagsAndExpressions) {
  struct Case {
    const char* what;
    std::string raw;
    long long words;
  };
  // Import lines are dropped only at the start of a line, so "We import words." keeps all 3 words.
  // An export block still ends at a line holding only spaces, a tab and a CR. Tags and lone
  // "{...}" expressions drop while the prose inside them stays, and an HTML comment's words drop.
  const std::vector<Case> cases = {
      {"two imports then a paragraph",
       "import A from './a'\nimport { B } from './b'\n\nA paragraph here.\n", 3},
      {"the same with CR LF line ends",
       "import A from './a'\r\nimport { B } from './b'\r\n\r\nA paragraph here.\r\n", 3},
      {"a blank line of spaces, a tab and a CR",
       "export const meta = {\r\n  title: 'x'\r\n}\r\n \t\r\nKept words.\r\n", 2},
      {"a component around prose", "<Callout type='warn'>Mind the gap</Callout>\n", 3},
      {"an expression on its own line", "Before.\n\n{props.count}\n\nAfter.\n", 2},
      {"a comment is not a tag", "<!-- hidden words --> shown\n", 1},
      {"import inside a sentence stays", "We import words.\n", 3},
      {"self-closing tag", "One <Chart data={x} /> two\n", 2},
  };
  OfficeScratch dir;
  int n = 0;
  for (const Case& c : cases) {
    auto doc = read_document(dir.write("m" + std::to_string(n++) + ".mdx", c.raw));
    EXPECT_EQ(doc->words, c.words) << c.what;
    EXPECT_TRUE(doc->warnings.empty()) << c.what;
  }
}

TEST(MarkdownDialects, TextPackFindsItsTextMember) {
  OfficeScratch dir;
  auto pack = [&](const std::string& name, const std::vector<testing::ZipMember>& members) {
    auto path = dir.path() / name;
    write_zip_archive(path, members);
    return read_document(path);
  };
  auto md = pack("md.textpack", {{"Draft.textbundle/info.json", "{}"},
                                 {"Draft.textbundle/text.md", "# Draft Title\n\nSome *marked* words.\n"},
                                 {"Draft.textbundle/assets/x.png", "\x89PNG"}});
  EXPECT_EQ(md->title, "Draft Title");
  EXPECT_EQ(md->text.find('*'), std::string::npos);
  EXPECT_EQ(md->words, 3);

  // The 7 words are "not a heading" (3) plus 2 plus 2. A .TXT member is plain text, the '#' adds
  // no word, and each line is its own paragraph.
  auto txt = pack("txt.textpack", {{"Draft.textbundle/text.TXT", "# not a heading\nline two\nline three\n"}});
  EXPECT_EQ(txt->words, 7);
  EXPECT_EQ(txt->paragraphs, 3);

  // text.markdown at the top level is taken; notes.md is skipped, and so is the later
  // other.textbundle/text.md.
  auto top = pack("top.textpack", {{"notes.md", "ignored file"}, {"text.markdown", "Top level."},
                                   {"other.textbundle/text.md", "second match"}});
  EXPECT_EQ(top->text, "Top level.");

  const char* missing = "This doesn't look like a TextPack: there is no text file inside.";
  // A capitalised base name, a member two folders deep, and the extensions "." and ".m-d" all draw
  // the same warning.
  EXPECT_EQ(only_warning(*pack("cap.textpack", {{"Draft.textbundle/Text.md", "x"}})), missing);
  EXPECT_EQ(only_warning(*pack("deep.textpack", {{"a/b.textbundle/text.md", "x"}})), missing);
  EXPECT_EQ(only_warning(*pack("ext.textpack", {{"text.", "x"}, {"text.m-d", "y"}})), missing);

  auto big = dir.path() / "big.textpack";
  write_zip_archive(big, {{"Draft.textbundle/text.md", "words"}});
  // Only the size recorded in the archive is raised; the member itself still holds five bytes.
  set_declared_size(big, "Draft.textbundle/text.md", 419430401u);
  EXPECT_EQ(only_warning(*read_document(big)), "This file is too large to read safely.");

  EXPECT_EQ(only_warning(*read_document(dir.write("plain.textpack", "# just markdown"))),
            "This .textpack file could not be opened. It may be password-protected or damaged.");
}

}  // namespace
}  // namespace tallyleaf
