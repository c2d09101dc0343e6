/*
 * Tests the .docx-family reader by building WordprocessingML parts as strings, zipping them with
 * write_zip_archive and reading them back through read_document. part() wraps content in a root
 * element and can rebind the main prefix and namespace. body(), para() and run() nest on top of
 * part(), and read_members writes the archive and passes count_headings through. The tests cover
 * real fixtures, tracked changes, heading detection, notes and comments, and the exact warning
 * strings for damaged, oversized and hostile files.
 */
#include "engine/readers/office_open_xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chapters.h"
#include "support/office_files.h"

namespace tallyleaf {
namespace {

using testing::OfficeScratch;
using testing::set_declared_size;
using testing::write_zip_archive;
using testing::ZipMember;

// These are the two main namespaces the reader must accept, plus the markup-compatibility
// namespace used by the text-box case.
constexpr const char* kTransitional = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr const char* kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// A WordprocessingML part: `inner` inside a root element named `root`, with
// "w:" rewritten to `prefix` and the main namespace bound to `ns`.
std::string part(const std::string& root, const std::string& inner, const std::string& prefix = "w",
                 const std::string& ns = kTransitional) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + root +
                    " xmlns:w=\"" + ns + "\" xmlns:mc=\"" + kMc + "\">" + inner + "</w:" + root +
                    ">";
  std::string out;
  // Rewrites the "w" prefix as text. A "w:" counts as a prefix only right after '<', '/' or a
  // space, which covers element names, closing tags and attribute names but leaves "xml:space" and
  // "mc:" alone. For example, with prefix "wx", "<w:p w:val" becomes "<wx:p wx:val".
  for (size_t i = 0; i < xml.size(); ++i) {
    bool tag_prefix = xml.compare(i, 2, "w:") == 0 && i > 0 &&
                      (xml[i - 1] == '<' || xml[i - 1] == '/' || xml[i - 1] == ' ');
    bool xmlns = xml.compare(i, 8, "xmlns:w=") == 0;
    if (tag_prefix) {
      out += prefix + ":";
      // Together with the loop's own increment, this steps over both the 'w' and the ':'.
      ++i;
    } else if (xmlns) {
      out += "xmlns:" + prefix + "=";
      // Eight characters are consumed in all: seven here and one by the loop.
      i += 7;
    } else {
      out += xml[i];
    }
  }
  return out;
}

std::string body(const std::string& paragraphs, const std::string& prefix = "w",
                 const std::string& ns = kTransitional) {
  // Every body ends with an empty sectPr after its paragraphs.
  return part("document", "<w:body>" + paragraphs + "<w:sectPr/></w:body>", prefix, ns);
}

std::string para(const std::string& runs, const std::string& style = "") {
  // An empty style leaves out pPr altogether, so the paragraph has no style reference.
  std::string ppr = style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  return "<w:p>" + ppr + runs + "</w:p>";
}

std::string run(const std::string& text) {
  // Each run is bold and marked xml:space="preserve", so edge spaces such as the one in "The "
  // survive into the text.
  return "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// Writes a .docx holding `members` and reads it through read_document.
std::shared_ptr<const DocumentRecord> read_members(const OfficeScratch& dir,
                                                   const std::vector<ZipMember>& members,
                                                   bool count_headings = false,
                                                   const std::string& name = "chapter.docx") {
  auto path = dir.path() / name;
  write_zip_archive(path, members);
  return read_document(path, count_headings);
}

std::string only_warning(const DocumentRecord& doc) {
  // Gives the single warning, or "<N warnings>" so that a mismatch reports the count.
  return doc.warnings.size() == 1 ? doc.warnings[0] : "<" + std::to_string(doc.warnings.size()) + " warnings>";
}

TEST(DocxReader, RealDocumentsFromTwoWordProcessors) {
  // The same expectations must hold for both fixtures.
  for (const char* name : {"tracked.docx", "tracked-libreoffice.docx"}) {
    std::filesystem::path path = std::filesystem::path(TALLYLEAF_FIXTURES) / "office" / name;
    auto doc = read_document(path);
    EXPECT_TRUE(doc->warnings.empty()) << name << ": " << only_warning(*doc);
    EXPECT_EQ(doc->words, 20) << name << ": " << doc->text;
    EXPECT_EQ(doc->paragraphs, 4) << name;
    EXPECT_EQ(doc->ignored, 5) << name;  // "lazy words here" and the comment "Rewrite this"
    EXPECT_EQ(doc->title, "Chapter One") << name;
    // "The note has five words." is 24 characters long, so it must sit at the very end of the
    // text, after the body.
    EXPECT_EQ(doc->text.rfind("The note has five words."), doc->text.size() - 24) << name;
    // Counting headings adds 2 words, matching the two-word title.
    EXPECT_EQ(read_document(path, true)->words, 22) << name;
  }
}

TEST(DocxReader, RealTitleSubtitleHeadingsTableAndFootnote) {
  // The Title and Subtitle paragraph styles are headings: the title comes
  // from the first of them, and neither counts unless headings do.
  for (const char* name : {"titled.docx", "titled-libreoffice.docx"}) {
    std::filesystem::path path = std::filesystem::path(TALLYLEAF_FIXTURES) / "office" / name;
    auto doc = read_document(path);
    EXPECT_TRUE(doc->warnings.empty()) << name << ": " << only_warning(*doc);
    EXPECT_EQ(doc->text,
              "It was a dark and stormy night. The rain fell in torrents.\n\n"
              "Second paragraph has six words here today.\n\nCol A\n\nCol B\n\ncell one\n\n"
              "cell two\n\nA footnote with five words.")
        << name;
    // The 32 words are 12 and 7 in the two prose paragraphs, 2 in each of the four table cells,
    // and 5 in the footnote. Each cell is its own paragraph, which gives 7 paragraphs.
    EXPECT_EQ(doc->words, 32) << name;
    EXPECT_EQ(doc->paragraphs, 7) << name;
    EXPECT_EQ(doc->ignored, 0) << name;
    EXPECT_EQ(doc->title, "The Long Night") << name;
    auto with_headings = read_document(path, true);
    // With headings counted there are 9 more words, and the title, subtitle and first heading lead
    // the text in that order.
    EXPECT_EQ(with_headings->words, 41) << name;
    EXPECT_EQ(with_headings->text.rfind("The Long Night\n\nA Story\n\nChapter One\n\n", 0), 0u)
        << name;
  }
}

TEST(DocxReader, TrackedChangesRunsAndSpecialCharacters) {
  struct Case {
    const char* what;
    std::string runs;
    const char* text;
    long long ignored;
  };
  // Each case becomes one paragraph. ignored counts held-back words: "lazy" in a deletion gives 1,
  // and "gone away" in a move source gives 2. Insertions and move destinations read as normal
  // text. Field instructions vanish and only the result "7" is kept; a deleted instruction adds
  // nothing to ignored.
  const std::vector<Case> cases = {
      {"insertion and deletion",
       run("The ") + "<w:ins w:id=\"1\">" + run("quick ") + "</w:ins><w:del w:id=\"2\"><w:r>"
           "<w:delText>lazy </w:delText></w:r></w:del>" + run("brown fox"),
       "The quick brown fox", 1},
      {"moved text", "<w:moveFrom>" + run("gone away ") + "</w:moveFrom>" + run("kept ") +
                         "<w:moveTo>" + run("arrived") + "</w:moveTo>",
       "kept arrived", 2},
      {"field codes", run("Page ") + "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>"
                      "<w:instrText> PAGE \\* MERGEFORMAT </w:instrText></w:r><w:r><w:fldChar "
                      "w:fldCharType=\"separate\"/></w:r>" + run("7") +
                      "<w:del><w:r><w:delInstrText>HYPERLINK x</w:delInstrText></w:r></w:del>",
       "Page 7", 0},
      {"tabs, breaks, hyphens", "<w:r><w:t>one</w:t><w:tab/><w:t>two</w:t><w:br/><w:t>well</w:t>"
                                "<w:noBreakHyphen/><w:t>known hy</w:t><w:softHyphen/><w:t>phen"
                                "</w:t><w:cr/><w:t/><w:sym w:char=\"F04A\"/></w:r>",
       "one\ttwo\nwell-known hyphen", 0},
      {"text box stored twice",
       run("Before ") + "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><w:txbxContent>"
           "<w:p><w:r><w:t>boxed words</w:t></w:r></w:p></w:txbxContent></w:drawing></mc:Choice>"
           "<mc:Fallback><w:pict><w:txbxContent><w:p><w:r><w:t>boxed words</w:t></w:r></w:p>"
           "</w:txbxContent></w:pict></mc:Fallback></mc:AlternateContent></w:r>" + run(" after"),
       "Before boxed words after", 0},
      {"hyperlink and content control",
       "<w:hyperlink r:id=\"x\" xmlns:r=\"urn:r\">" + run("linked ") + "</w:hyperlink><w:sdt><w:sdtPr>"
           "<w:alias w:val=\"hidden\"/><w:placeholder><w:docPart w:val=\"x\"/></w:placeholder>"
           "<w:t>not this</w:t></w:sdtPr><w:sdtContent>" + run("controlled") + "</w:sdtContent></w:sdt>",
       "linked controlled", 0},
      {"deleted paragraph mark only",
       "<w:pPr><w:rPr><w:del w:id=\"3\"/></w:rPr></w:pPr>" + run("stays"), "stays", 0},
  };
  // In the tabs case, tab and br become '\t' and '\n', a non-breaking hyphen becomes '-', a soft
  // hyphen vanishes, and the trailing cr, empty t and sym leave nothing. A text box present in
  // both mc:Choice and mc:Fallback is read once. Text inside sdtPr is skipped, and a deletion mark
  // on the paragraph mark alone keeps the run.
  OfficeScratch dir;
  int n = 0;
  for (const Case& c : cases) {
    auto doc = read_members(dir, {{"word/document.xml", body(para(c.runs))}}, false,
                            "case" + std::to_string(n++) + ".docx");
    EXPECT_TRUE(doc->warnings.empty()) << c.what << ": " << only_warning(*doc);
    EXPECT_EQ(doc->text, c.text) << c.what;
    EXPECT_EQ(doc->ignored, c.ignored) << c.what;
  }
}

TEST(DocxReader, NamespacesCountNotPrefixesAndStrictFormReadsAlike) {
  // There is no styles part, so "Heading1" is judged by its identifier alone and makes the title.
  std::string paras = para(run("Chapter Two"), "Heading1") + para(run("The ") + "<w:ins>" +
                      run("quick ") + "</w:ins><w:del><w:r><w:delText>lazy </w:delText></w:r>"
                      "</w:del>" + run("brown fox"));
  std::string comments_inner = "<w:comment w:id=\"0\"><w:p><w:r><w:t>Rewrite this</w:t></w:r></w:p></w:comment>";
  OfficeScratch dir;
  int n = 0;
  // Each prefix and namespace pair must give the same result. ignored is 3 every time ("lazy" plus
  // the two comment words), so elements are matched by namespace, not by prefix.
  for (const auto& [prefix, ns] : std::vector<std::pair<std::string, std::string>>{
           {"w", kTransitional}, {"wx", kTransitional}, {"w", kStrict}, {"s", kStrict}}) {
    auto doc = read_members(
        dir,
        {{"word/document.xml", body(paras, prefix, ns)},
         {"word/comments.xml", part("comments", comments_inner, prefix, ns)}},
        false, "ns" + std::to_string(n++) + ".docx");
    EXPECT_EQ(doc->text, "The quick brown fox") << prefix << " " << ns;
    EXPECT_EQ(doc->title, "Chapter Two") << prefix << " " << ns;
    EXPECT_EQ(doc->ignored, 3) << prefix << " " << ns;
  }
  // An unrelated namespace is not WordprocessingML at all.
  auto other = read_members(dir, {{"word/document.xml", body(paras, "w", "urn:not-word")}}, false,
                            "other.docx");
  // With no WordprocessingML namespace nothing counts; only the word count is checked.
  EXPECT_EQ(other->words, 0);
}

TEST(DocxReader, HeadingsByStyleChainOutlineLevelAndIdentifier) {
  // Builds a paragraph style with an optional display name, base style and outline level.
  auto style = [](const std::string& id, const std::string& name, const std::string& base,
                  const std::string& outline = "") {
    std::string s = "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\">";
    if (!name.empty()) s += "<w:name w:val=\"" + name + "\"/>";
    if (!base.empty()) s += "<w:basedOn w:val=\"" + base + "\"/>";
    if (!outline.empty()) s += "<w:pPr><w:outlineLvl w:val=\"" + outline + "\"/></w:pPr>";
    return s + "</w:style>";
  };
  std::string styles = style("Heading1", "heading 1", "Normal") + style("Normal", "Normal", "") +
                       style("MyHead", "My Head", "Heading1") + style("Level9", "Deep", "Normal", "9") +
                       style("Level2", "Outline", "Normal", "2") + style("Kapitel", "Title", "") +
                       "<w:style w:type=\"character\" w:styleId=\"CharHead\"><w:name w:val=\"heading 2\"/></w:style>";
  // Chains of bases: 12 steps beyond the style still reach the heading, 13 do not.
  for (int i = 0; i < 13; ++i) {
    // Chain0 is based on Heading1 and each later Chain on the one before it. So Chain11 is 12
    // basedOn steps from Heading1, and Chain12 is 13.
    styles += style("Chain" + std::to_string(i), "chain", i == 0 ? "Heading1" : "Chain" + std::to_string(i - 1));
  }
  // These are headings: MyHead (based on Heading1), Level2 (outline 2), Kapitel (named Title),
  // Chain11, the undefined SUBTITLE identifier, and the paragraph with its own outlineLvl 0. These
  // are body: Level9 (outline 9), the character style named "heading 2", Chain12, and the
  // undefined Missing.
  std::string paras = para(run("First Head"), "MyHead") + para(run("body one"), "Level9") +
                      para(run("outlined"), "Level2") + para(run("titled"), "Kapitel") +
                      para(run("char styled"), "CharHead") + para(run("twelve"), "Chain11") +
                      para(run("thirteen"), "Chain12") + para(run("subtitle id"), "SUBTITLE") +
                      "<w:p><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>" + run("own level") + "</w:p>" +
                      para(run("plain"), "Missing");
  OfficeScratch dir;
  std::vector<ZipMember> members = {{"word/document.xml", body(paras)},
                                    {"word/styles.xml", part("styles", styles)}};
  auto doc = read_members(dir, members);
  EXPECT_EQ(doc->title, "First Head");
  EXPECT_EQ(doc->text, "body one\n\nchar styled\n\nthirteen\n\nplain");
  auto counted = read_members(dir, members, true, "counted.docx");
  // The 15 words are 6 body words plus 9 heading words: First Head 2, outlined 1, titled 1, twelve
  // 1, subtitle id 2 and own level 2.
  EXPECT_EQ(counted->words, 15);
  // An identifier alone, with no styles part at all, makes a heading.
  auto bare = read_members(dir, {{"word/document.xml",
                                  body(para(run("Opening"), "Heading1") + para(run("words here")))}},
                           false, "bare.docx");
  EXPECT_EQ(bare->title, "Opening");
  EXPECT_EQ(bare->words, 2);
}

TEST(DocxReader, NotesCommentsAndTitleGuess) {
  // Separator, continuation-separator and continuation-notice entries add nothing; only the
  // numbered notes are read, and they come after the body.
  std::string notes = part("footnotes",
                           "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/>"
                           "<w:t>sep</w:t></w:r></w:p></w:footnote>"
                           "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:t>cont"
                           "</w:t></w:r></w:p></w:footnote><w:footnote w:id=\"1\">" +
                               para(run("A footnote of six words here.")) + "</w:footnote>");
  std::string endnotes = part("endnotes", "<w:endnote w:type=\"continuationNotice\" w:id=\"0\">" +
                                              para(run("notice")) + "</w:endnote><w:endnote w:id=\"2\">" +
                                              para(run("End note.")) + "</w:endnote>");
  // One comment spread over two paragraphs gives ignored = 2.
  std::string comments = part("comments", "<w:comment w:id=\"0\">" + para(run("Rewrite")) +
                                              para(run("this")) + "</w:comment>");
  OfficeScratch dir;
  // The empty first paragraph is passed over, so the title guess is the next paragraph with its
  // spaces trimmed. Being body text, it also stays in the text; the two notes bring the paragraph
  // count to 4.
  auto doc = read_members(dir, {{"word/document.xml", body(para("") + para(run("  A Short Start  ")) +
                                                           para(run("Main text.")))},
                                {"word/footnotes.xml", notes},
                                {"word/endnotes.xml", endnotes},
                                {"word/comments.xml", comments}});
  EXPECT_EQ(doc->text, "A Short Start\n\nMain text.\n\nA footnote of six words here.\n\nEnd note.");
  EXPECT_EQ(doc->title, "A Short Start");
  EXPECT_EQ(doc->ignored, 2);
  EXPECT_EQ(doc->paragraphs, 4);
  auto untitled = read_members(dir, {{"word/document.xml", body(para(run("It ends with a stop.")))}},
                               false, "untitled.docx");
  // This single sentence yields no title guess.
  EXPECT_FALSE(untitled->title.has_value());
  // An empty body gives no words, no title and no warning.
  auto empty = read_members(dir, {{"word/document.xml", body("")}}, false, "empty.docx");
  EXPECT_EQ(empty->words, 0);
  EXPECT_FALSE(empty->title.has_value());
  EXPECT_TRUE(empty->warnings.empty());
}

TEST(DocxReader, FailuresReachTheWriterWordForWord) {
  OfficeScratch dir;
  // A file that is not a zip draws the open failure, and the message names the extension.
  auto not_zip = read_document(dir.write("plain.docx", "just some text"));
  EXPECT_EQ(only_warning(*not_zip),
            "This .docx file could not be opened. It may be password-protected or damaged.");
  auto template_file = read_document(dir.write("plain.DOTM", ""));
  // The extension in the message is lowercase even though the file name uses ".DOTM".
  EXPECT_EQ(only_warning(*template_file),
            "This .dotm file could not be opened. It may be password-protected or damaged.");
  // A zip without word/document.xml gets the not-a-.docx warning.
  EXPECT_EQ(only_warning(*read_members(dir, {{"content.xml", "<a/>"}}, false, "odd.docx")),
            "This doesn't look like a Word (.docx) document.");

  auto big = dir.path() / "big.docm";
  write_zip_archive(big, {{"word/document.xml", body(para(run("x")))}});
  // The recorded size is set to 419430401 while the member stays tiny, and that recorded size
  // alone draws the warning.
  set_declared_size(big, "word/document.xml", 419430401u);
  EXPECT_EQ(only_warning(*read_document(big)), "This file is too large to read safely.");
  auto big_styles = dir.path() / "big-styles.docx";
  write_zip_archive(big_styles, {{"word/document.xml", body(para(run("x")))},
                                 {"word/styles.xml", part("styles", "")}});
  // The same size check applies to the styles part, even when the document part is small.
  set_declared_size(big_styles, "word/styles.xml", 419430401u);
  EXPECT_EQ(only_warning(*read_document(big_styles)), "This file is too large to read safely.");

  auto bad = read_members(dir, {{"word/document.xml", "<w:document xmlns:w=\"x\"><w:body>"}}, false,
                          "bad.docx");
  // Only the fixed prefix is compared, since the parser's detail follows it; nothing is counted.
  EXPECT_EQ(only_warning(*bad).rfind("This file could not be read (malformed XML: line 1: ", 0), 0u)
      << only_warning(*bad);
  EXPECT_EQ(bad->words, 0);
}

TEST(DocxReader, HostileFilesGiveAWarningNotACrash) {
  OfficeScratch dir;
  // A document part that inflates far past what the archive declares.
  auto liar = dir.path() / "liar.docx";
  std::string huge = body(para(run("HUGE")));
  // Puts 32 MiB of 'a' inside a single run.
  huge.replace(huge.find("HUGE"), 4, std::string(32u << 20, 'a'));
  write_zip_archive(liar, {{"word/document.xml", huge}});
  // The part is recorded as 4096 bytes, so inflating past that must be reported as a damaged zip.
  set_declared_size(liar, "word/document.xml", 4096);
  EXPECT_EQ(only_warning(*read_document(liar)).rfind("This file could not be read (damaged ZIP: ", 0), 0u);

  std::string laughs = "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
  // Entity a holds 34 characters. Each level i defines a name of i + 1 'a's holding ten references
  // to the level below. So the eleven-letter reference at the end expands to 10^10 copies of
  // entity a.
  for (int i = 1; i <= 10; ++i) {
    laughs += "<!ENTITY " + std::string(static_cast<size_t>(i) + 1, 'a') + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&" + std::string(static_cast<size_t>(i), 'a') + ";";
    laughs += "\">";
  }
  laughs += "]><w:document xmlns:w=\"" + std::string(kTransitional) +
            "\"><w:body><w:p><w:r><w:t>&aaaaaaaaaaa;</w:t></w:r></w:p></w:body></w:document>";
  std::string external = "<!DOCTYPE w:document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                         "<w:document xmlns:w=\"" + std::string(kTransitional) +
                         "\"><w:body><w:p><w:r><w:t>&x;</w:t></w:r></w:p></w:body></w:document>";
  std::string deep = "<w:document xmlns:w=\"" + std::string(kTransitional) + "\"><w:body>";
  // Builds 200,000 nested sdt elements.
  for (int i = 0; i < 200000; ++i) deep += "<w:sdt>";
  for (int i = 0; i < 200000; ++i) deep += "</w:sdt>";
  deep += "</w:body></w:document>";
  int n = 0;
  // All three are refused with the same message prefix and count no words.
  for (const std::string& xml : {laughs, external, deep}) {
    auto doc = read_members(dir, {{"word/document.xml", xml}}, false, "hostile" + std::to_string(n++) + ".docx");
    EXPECT_EQ(only_warning(*doc).rfind("This file could not be read (XML refused: ", 0), 0u)
        << only_warning(*doc);
    EXPECT_EQ(doc->words, 0);
  }
}

}  // namespace
}  // namespace tallyleaf
