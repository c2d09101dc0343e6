/*
 * Tests the OpenDocument reader on packaged .odt files, built as zips, and on flat .fodt files
 * written as single XML documents. content() wraps a fragment in office:body/office:text under a
 * chosen root, using the bindings in kNamespaces, so one fragment serves both forms. Fixture tests
 * check that the two forms agree, and inline cases check spacing, notes and skipped elements.
 * Later tests cover tracked changes, comments, headings, and the exact warnings for damaged,
 * encrypted, oversized and hostile files.
 */
#include "engine/readers/opendocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "support/office_files.h"

namespace tallyleaf {
namespace {

using testing::OfficeScratch;
using testing::set_declared_size;
using testing::write_zip_archive;

// Binds every prefix the fragments use: office, text, svg, draw and dc.
constexpr const char* kNamespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";

// A content part whose office:text holds `inner`.
std::string content(const std::string& inner, const std::string& root = "document-content") {
  // Root "document-content" gives a packaged content.xml, and root "document" gives a flat .fodt
  // body.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:" + root + kNamespaces +
         " office:version=\"1.3\"><office:body><office:text>" + inner +
         "</office:text></office:body></office:" + root + ">";
}

std::string only_warning(const DocumentRecord& doc) {
  return doc.warnings.size() == 1 ? doc.warnings[0]
                                  : "<" + std::to_string(doc.warnings.size()) + " warnings>";
}

std::filesystem::path fixture(const char* name) {
  return std::filesystem::path(TALLYLEAF_FIXTURES) / "opendocument" / name;
}

TEST(OdfReader, RealDocumentsPackagedAndFlat) {
  // The flat export keeps the deleted words inline between change marks.
  for (const char* name : {"tracked.odt", "tracked.fodt"}) {
    auto doc = read_document(fixture(name));
    EXPECT_TRUE(doc->warnings.empty()) << name << ": " << only_warning(*doc);
    EXPECT_EQ(doc->words, 20) << name << ": " << doc->text;
    EXPECT_EQ(doc->paragraphs, 3) << name;
    EXPECT_EQ(doc->ignored, 5) << name;
    EXPECT_EQ(doc->title, "Chapter One") << name;
    // The deleted word is absent from the text in both forms.
    EXPECT_EQ(doc->text.find("lazy"), std::string::npos) << name;
    // Counting headings adds 2 words.
    EXPECT_EQ(read_document(fixture(name), true)->words, 22) << name;
  }
}

TEST(OdfReader, RealTitleSubtitleHeadingsTableAndFootnote) {
  // Paragraphs in the "Title" and "Subtitle" styles are headings; the
  // footnote runs on inside its paragraph.
  for (const char* name : {"titled.odt", "titled.fodt"}) {
    auto doc = read_document(fixture(name));
    EXPECT_TRUE(doc->warnings.empty()) << name << ": " << only_warning(*doc);
    EXPECT_EQ(doc->words, 32) << name << ": " << doc->text;
    EXPECT_EQ(doc->paragraphs, 6) << name;
    EXPECT_EQ(doc->ignored, 0) << name;
    EXPECT_EQ(doc->title, "The Long Night") << name;
    // The chapter heading is left out unless headings count; when they do, it comes third, after
    // title and subtitle.
    EXPECT_EQ(doc->text.find("Chapter One"), std::string::npos) << name;
    auto with_headings = read_document(fixture(name), true);
    EXPECT_EQ(with_headings->words, 41) << name;
    EXPECT_EQ(with_headings->text.rfind("The Long Night\n\nA Story\n\nChapter One\n\n", 0), 0u)
        << name;
  }
}

TEST(OdfReader, EmbeddedPicturesAreNotProse) {
  auto doc = read_document(fixture("picture.fodt"));
  EXPECT_TRUE(doc->warnings.empty()) << only_warning(*doc);
  // The 12 words are 7 plus 5, so nothing from the embedded picture reaches the count.
  EXPECT_EQ(doc->text, "A picture of a dot follows here.\n\nThe end of the chapter.");
  EXPECT_EQ(doc->words, 12);
}

TEST(OdfReader, InlineTextSpacingNotesAndSkippedElements) {
  struct Case {
    const char* what;
    std::string paragraph;
    const char* text;
  };
  // text:s repeats a space text:c times (3 here), or once when there is no count. A note's
  // citation number is dropped; its body gets a space on each side and its paragraphs are joined
  // directly, hence "line.Second." and the double space before "Then". A frame's svg:title and
  // svg:desc drop, but its text-box text runs inline. List items and sections give separate
  // paragraphs.
  const std::vector<Case> cases = {
      {"spaces", "<text:p>Hello<text:s text:c=\"3\"/>world<text:s/>again</text:p>",
       "Hello   world again"},
      {"tabs and breaks", "<text:p>a<text:tab/>b<text:line-break/>c</text:p>", "a\tb\nc"},
      {"footnote inside its paragraph",
       "<text:p>Said so.<text:note text:note-class=\"footnote\"><text:note-citation>12"
       "</text:note-citation><text:note-body><text:p>First note line.</text:p><text:p>Second."
       "</text:p></text:note-body></text:note> Then more.</text:p>",
       "Said so. First note line.Second.  Then more."},
      {"spans, links and a drawing's own title",
       "<text:p><text:span>Styled</text:span> <text:a>link</text:a> <draw:frame><svg:title>"
       "Caption words</svg:title><svg:desc>Alt text</svg:desc><draw:text-box><text:p>boxed"
       "</text:p></draw:text-box></draw:frame> end</text:p>",
       "Styled link boxed end"},
      {"text inside a list and a table",
       "<text:list><text:list-item><text:p>listed</text:p></text:list-item></text:list>"
       "<text:section><text:p>sectioned</text:p></text:section>",
       "listed\n\nsectioned"},
  };
  OfficeScratch dir;
  int n = 0;
  for (const Case& c : cases) {
    auto path = dir.path() / ("case" + std::to_string(n++) + ".odt");
    write_zip_archive(path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"content.xml", content(c.paragraph)}});
    auto doc = read_document(path);
    EXPECT_TRUE(doc->warnings.empty()) << c.what << ": " << only_warning(*doc);
    EXPECT_EQ(doc->text, c.text) << c.what;
  }
}

TEST(OdfReader, CommentsDeletionsHeadingsAndTitles) {
  // The deleted paragraph (3 words) and the annotation body (3 words) make ignored = 6. P1 is not
  // defined, so its paragraph is body; Title, Subtitle and text:h are headings, and the title
  // comes from the Title paragraph even though body text precedes it. The change mark for deletion
  // c1 inserts nothing, the c2 insertion range is kept, and the whitespace-only paragraph is
  // dropped.
  std::string inner =
      "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>"
      "<office:change-info><dc:creator>Ann</dc:creator></office:change-info>"
      "<text:p>three deleted words</text:p></text:deletion></text:changed-region>"
      "<text:changed-region text:id=\"c2\"><text:insertion/></text:changed-region>"
      "</text:tracked-changes>"
      "<text:p text:style-name=\"P1\">Derived From Title</text:p>"
      "<text:p text:style-name=\"Title\">The Title</text:p>"
      "<text:p text:style-name=\"Subtitle\">A Subtitle</text:p>"
      "<text:h text:outline-level=\"1\">Heading</text:h>"
      "<text:p>Body <office:annotation><dc:creator>Ann</dc:creator><text:p>Fix this now</text:p>"
      "</office:annotation>text<office:annotation-end/> with <text:change text:change-id=\"c1\"/>"
      "<text:change-start text:change-id=\"c2\"/>inserted<text:change-end text:change-id=\"c2\"/>"
      " words.</text:p><text:p>  </text:p>";
  OfficeScratch dir;
  auto path = dir.path() / "marks.odt";
  write_zip_archive(path, {{"content.xml", content(inner)}});
  auto doc = read_document(path);
  EXPECT_EQ(doc->title, "The Title");
  EXPECT_EQ(doc->text, "Derived From Title\n\nBody text with inserted words.");
  EXPECT_EQ(doc->ignored, 6);
  auto counted = read_document(path, true);
  // The parts are Derived From Title 3, The Title 2, A Subtitle 2, Heading 1, and the body
  // sentence 5.
  EXPECT_EQ(counted->words, 3 + 2 + 2 + 1 + 5);

  auto untitled = dir.path() / "untitled.odt";
  write_zip_archive(untitled, {{"content.xml", content("<text:p/><text:p>Short Opening</text:p>"
                                                       "<text:p>More.</text:p>")}});
  // With no heading, the title is guessed from the first non-empty paragraph.
  EXPECT_EQ(read_document(untitled)->title, "Short Opening");
}

TEST(OdfReader, PackagedFailuresReachTheWriterWordForWord) {
  OfficeScratch dir;
  EXPECT_EQ(only_warning(*read_document(dir.write("a.odt", "not a zip"))),
            "This .odt file could not be opened. It may be password-protected or damaged.");
  auto no_content = dir.path() / "b.odt";
  // A package with a mimetype but no content.xml.
  write_zip_archive(no_content, {{"mimetype", "application/vnd.oasis.opendocument.text"}});
  EXPECT_EQ(only_warning(*read_document(no_content)),
            "This doesn't look like an OpenDocument (.odt) file.");

  // A password-protected document: a valid package whose content is encrypted.
  auto locked = dir.path() / "locked.odt";
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 7919 + 13) % 256);
  // content.xml holds 3000 bytes that do not parse as XML, and the manifest declares that member
  // encrypted.
  write_zip_archive(
      locked,
      {{"mimetype", "application/vnd.oasis.opendocument.text"},
       {"content.xml", noise},
       {"META-INF/manifest.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
        "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
        "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\" manifest:size=\"3362\">"
        "<manifest:encryption-data manifest:checksum-type=\"urn:oasis:names:tc:opendocument:xmlns:"
        "manifest:1.0#sha256-1k\" manifest:checksum=\"AAAA\"><manifest:algorithm "
        "manifest:algorithm-name=\"http://www.w3.org/2001/04/xmlenc#aes256-cbc\" "
        "manifest:initialisation-vector=\"AAAA\"/><manifest:key-derivation "
        "manifest:key-derivation-name=\"PBKDF2\" manifest:key-size=\"32\" "
        "manifest:iteration-count=\"100000\" manifest:salt=\"AAAA\"/></manifest:encryption-data>"
        "</manifest:file-entry></manifest:manifest>"}});
  // An encrypted member gets the same message as a damaged package.
  EXPECT_EQ(only_warning(*read_document(locked)),
            "This .odt file could not be opened. It may be password-protected or damaged.");

  auto big = dir.path() / "big.odt";
  write_zip_archive(big, {{"content.xml", content("<text:p>x</text:p>")}});
  // Only the size recorded in the archive is raised; the member itself is tiny.
  set_declared_size(big, "content.xml", 419430401u);
  EXPECT_EQ(only_warning(*read_document(big)), "This file is too large to read safely.");

  auto bad = dir.path() / "bad.odt";
  write_zip_archive(bad, {{"content.xml", "<office:document-content><unclosed>"}});
  EXPECT_EQ(only_warning(*read_document(bad)).rfind("This file could not be read (malformed XML: ", 0),
            0u);

  auto bad_count = dir.path() / "count.odt";
  write_zip_archive(bad_count, {{"content.xml", content("<text:p>a<text:s text:c=\"two\"/>b</text:p>")}});
  // A non-numeric text:c is an error, and the message quotes the attribute as written.
  EXPECT_EQ(only_warning(*read_document(bad_count)),
            "This file could not be read (malformed OpenDocument: text:c=\"two\" is not a whole "
            "number).");
  // A hostile spacing count is bounded, not expanded into gigabytes.
  auto huge_count = dir.path() / "huge.odt";
  std::string spaced;
  // There are 200 spacers, each asking for 4,000,000,000,000 spaces. The result must still have no
  // warning, 201 words (200 "w" plus "end"), and fewer than 40 MiB of text.
  for (int i = 0; i < 200; ++i) spaced += "w<text:s text:c=\"4000000000000\"/>";
  write_zip_archive(huge_count, {{"content.xml", content("<text:p>" + spaced + "end</text:p>")}});
  auto huge = read_document(huge_count);
  EXPECT_TRUE(huge->warnings.empty()) << only_warning(*huge);
  EXPECT_EQ(huge->words, 201);
  EXPECT_LT(huge->text.size(), 40u << 20);
}

TEST(OdfReader, FlatFailuresAndHostileFiles) {
  OfficeScratch dir;
  // Unparsable flat XML is reported as not being a flat OpenDocument file.
  EXPECT_EQ(only_warning(*read_document(dir.write("a.fodt", "<office:document><oops"))),
            "This doesn't look like a flat OpenDocument (.fodt) file.");
  std::string sheet = "<?xml version=\"1.0\"?><office:document" + std::string(kNamespaces) +
                      "><office:body><office:spreadsheet/></office:body></office:document>";
  // This file is well-formed, but its body holds a spreadsheet instead of office:text.
  EXPECT_EQ(only_warning(*read_document(dir.write("sheet.fodt", sheet))),
            "This doesn't look like a flat OpenDocument (.fodt) text document.");

  // Judged by the size the file system reports, before reading a byte.
  auto sparse = dir.write("huge.fodt", "");
  // resize_file makes a 419430401-byte file without writing any content.
  std::filesystem::resize_file(sparse, 419430401u);
  EXPECT_EQ(only_warning(*read_document(sparse)), "This file is too large to read safely.");

  std::string deep = "<office:document" + std::string(kNamespaces) + "><office:body><office:text>";
  for (int i = 0; i < 200000; ++i) deep += "<text:section>";
  for (int i = 0; i < 200000; ++i) deep += "</text:section>";
  deep += "</office:text></office:body></office:document>";
  // Here b is only ten copies of a ten-character entity, yet it is refused just like the external
  // entity and the 200,000-deep section nesting.
  std::string laughs = "<!DOCTYPE office:document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;"
                       "&a;&a;&a;&a;&a;&a;&a;\">]>" + content("<text:p>&b;</text:p>", "document");
  std::string external = "<!DOCTYPE office:document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                         content("<text:p>&x;</text:p>", "document");
  int n = 0;
  for (const std::string& xml : {deep, laughs, external}) {
    auto doc = read_document(dir.write("hostile" + std::to_string(n++) + ".fodt", xml));
    EXPECT_EQ(only_warning(*doc).rfind("This file could not be read (XML refused: ", 0), 0u)
        << only_warning(*doc);
  }
  // The same hostile nesting inside a package.
  auto packaged = dir.path() / "deep.odt";
  // The same deep nesting is refused inside a package too.
  write_zip_archive(packaged, {{"content.xml", deep}});
  EXPECT_EQ(only_warning(*read_document(packaged)).rfind("This file could not be read (XML refused: ", 0),
            0u);
}

}  // namespace
}  // namespace tallyleaf
