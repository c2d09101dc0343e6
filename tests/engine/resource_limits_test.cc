// Hostile chapter files against the readers' resource limits: archive
// members whose declared size lies, entity expansion and external entities
// in every XML part a reader parses, nesting and misplaced end tags far
// beyond any real document, and a converter that never ends. Each file is
// generated small in a temporary folder; what matters is that the writer
// gets a count or a warning sentence, never a crash, a hang or a blown
// memory budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/readers/html.h"
#include "engine/readers/legacy_word.h"
#include "engine/readers/rtf.h"
#include "engine/readers/scrivener.h"
#include "engine/text.h"
#include "engine/xml.h"
#include "support/office_files.h"
#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

using namespace std::chrono_literals;
using testing::EnvOverride;
using testing::ReaderScratch;
using testing::write_zip_archive;
using testing::set_declared_size;

std::string only_warning(const DocumentRecord& doc) {
  return doc.warnings.size() == 1 ? doc.warnings[0]
                                  : "<" + std::to_string(doc.warnings.size()) + " warnings>";
}

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kOdfNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

std::string word_part(const std::string& root, const std::string& inner) {
  return "<w:" + root + " xmlns:w=\"" + kWordNs + "\">" + inner + "</w:" + root + ">";
}
std::string word_document(const std::string& words) {
  return word_part("document", "<w:body><w:p><w:r><w:t>" + words + "</w:t></w:r></w:p></w:body>");
}
std::string odf_content(const std::string& inner, const std::string& root = "document-content") {
  return "<office:" + root + kOdfNs + "><office:body><office:text>" + inner +
         "</office:text></office:body></office:" + root + ">";
}

// A document type declaration that would expand one reference into about a
// thousand million characters.
std::string laughs_doctype(const std::string& root) {
  std::string d = "<!DOCTYPE " + root + " [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    d += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) d += "&l" + std::to_string(i - 1) + ";";
    d += "\">";
  }
  return d + "]>";
}
std::string external_doctype(const std::string& root) {
  return "<!DOCTYPE " + root + " [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
}

TEST(ResourceLimitsZip, MemberThatInflatesPastItsDeclaredSizeIsDamageNotACrash) {
  ReaderScratch dir;
  // 4 MiB of prose declared as a few bytes, or as nothing at all: reading
  // stops one byte past the declared size instead of inflating the rest.
  const std::string flood(4u << 20, 'a');
  struct Case {
    const char* file;                  // chapter file name
    std::vector<testing::ZipMember> members;
    const char* liar;                  // the member whose size lies
  };
  const std::vector<Case> cases = {
      {"liar.odt", {{"content.xml", odf_content("<text:p>" + flood + "</text:p>")}}, "content.xml"},
      {"liar.textpack", {{"Draft.textbundle/text.md", flood}}, "Draft.textbundle/text.md"},
      {"styles.docx",
       {{"word/document.xml", word_document("short")},
        {"word/styles.xml", word_part("styles", "<w:style w:styleId=\"" + flood + "\"/>")}},
       "word/styles.xml"},
      {"notes.docx",
       {{"word/document.xml", word_document("short")},
        {"word/footnotes.xml", word_part("footnotes", "<w:footnote><w:p><w:r><w:t>" + flood +
                                                          "</w:t></w:r></w:p></w:footnote>")}},
       "word/footnotes.xml"},
  };
  for (uint32_t declared : {0u, 4096u}) {
    for (const Case& c : cases) {
      auto path = dir.path() / (std::to_string(declared) + c.file);
      write_zip_archive(path, c.members);
      set_declared_size(path, c.liar, declared);
      auto doc = read_document(path);
      EXPECT_EQ(only_warning(*doc).rfind("This file could not be read (damaged ZIP: ", 0), 0u)
          << c.file << ": " << only_warning(*doc);
      EXPECT_EQ(doc->words, 0) << c.file;
    }
  }
}

TEST(ResourceLimitsZip, EveryPartAboveTheCapIsRefusedBeforeInflating) {
  ReaderScratch dir;
  // Declared one byte above 400 MiB; the real content is tiny, so only the
  // declared size can be the reason.
  const uint32_t above = 419430401u;
  struct Case {
    const char* file;
    std::vector<testing::ZipMember> members;
    const char* big;
  };
  const std::vector<Case> cases = {
      {"notes.docx",
       {{"word/document.xml", word_document("x")},
        {"word/footnotes.xml", word_part("footnotes", "")}},
       "word/footnotes.xml"},
      {"comments.docx",
       {{"word/document.xml", word_document("x")}, {"word/comments.xml", word_part("comments", "")}},
       "word/comments.xml"},
      {"plain.textpack", {{"Draft.textbundle/text.txt", "words"}}, "Draft.textbundle/text.txt"},
  };
  for (const Case& c : cases) {
    auto path = dir.path() / c.file;
    write_zip_archive(path, c.members);
    set_declared_size(path, c.big, above);
    EXPECT_EQ(only_warning(*read_document(path)), "This file is too large to read safely.") << c.file;
  }
}

TEST(ResourceLimitsXml, EntityExpansionAndExternalEntitiesAreRefusedInEveryPart) {
  ReaderScratch dir;
  struct Case {
    std::string file;                          // chapter file name
    std::vector<testing::ZipMember> members;   // the archive's members
  };
  std::vector<Case> cases;
  for (auto doctype : {laughs_doctype, external_doctype}) {
    const bool laughs = doctype == laughs_doctype;
    const std::string ref = laughs ? "&l9;" : "&x;";
    const std::string tag = laughs ? "laughs-" : "external-";
    const testing::ZipMember body{"word/document.xml", word_document("x")};
    for (const char* part : {"styles", "footnotes", "comments"}) {
      cases.push_back({tag + part + ".docx",
                       {body, {std::string("word/") + part + ".xml",
                               doctype(std::string("w:") + part) + word_part(part, ref)}}});
    }
    cases.push_back({tag + "document.docx",
                     {{"word/document.xml", doctype("w:document") + word_document(ref)}}});
    cases.push_back({tag + "content.odt",
                     {{"content.xml", doctype("office:document-content") +
                                          odf_content("<text:p>" + ref + "</text:p>")}}});
  }
  for (const Case& c : cases) {
    auto path = dir.path() / c.file;
    write_zip_archive(path, c.members);
    auto doc = read_document(path);
    EXPECT_EQ(only_warning(*doc).rfind("This file could not be read (XML refused: ", 0), 0u)
        << c.file << ": " << only_warning(*doc);
    EXPECT_EQ(doc->words, 0) << c.file;
  }

  // A binder with either declaration holds no chapters; nothing is expanded
  // or fetched.
  for (auto doctype : {laughs_doctype, external_doctype}) {
    std::string name = doctype == laughs_doctype ? "Laughs.scriv" : "External.scriv";
    dir.write(name + "/p.scrivx",
              doctype("ScrivenerProject") +
                  "<ScrivenerProject><Binder><BinderItem UUID=\"A\" Type=\"DraftFolder\"><Children>"
                  "<BinderItem UUID=\"B\" Type=\"Text\"><Title>&l9;&x;</Title></BinderItem>"
                  "</Children></BinderItem></Binder></ScrivenerProject>");
    EXPECT_TRUE(scrivener_chapters(dir.path() / name).empty()) << name;
  }
}

TEST(ResourceLimitsXml, HtmlPagesNeverExpandDeclaredEntities) {
  // The HTML tokenizer reads no document type declaration: declared entities
  // stay as they stand, and nothing outside the file is ever read.
  std::string page = laughs_doctype("html");
  page.insert(page.size() - 2, "<!ENTITY x SYSTEM \"file:///etc/passwd\">");
  page += "<html><body><p>one &l9; two &x; three</p></body></html>";
  DocumentRecord doc = detail::html_doc(page, false);
  EXPECT_LT(count_words(doc.text), 200) << doc.text;
  EXPECT_EQ(doc.text.find("root:"), std::string::npos);
  EXPECT_NE(doc.text.find("one &l9; two &x; three"), std::string::npos) << doc.text;
}

TEST(ResourceLimitsXml, WideElementsWithManyAttributesMeetTheElementBound) {
  // Half a million empty elements with twenty attributes each would grow a
  // tree of over a gigabyte from a 100 MB part; attributes count towards the
  // bound, so the part is refused instead.
  std::string attrs;
  for (char c = 'a'; c < 'a' + 20; ++c) attrs += std::string(" ") + c + "=\"\"";
  XmlOptions options;
  options.max_elements = 1000;
  std::string ok = "<r>", wide = "<r>";
  for (int i = 0; i < 90; ++i) ok += "<e" + attrs + "/>";    // 91 elements + 1,800 attributes
  for (int i = 0; i < 110; ++i) wide += "<e" + attrs + "/>";  // 111 elements + 2,200 attributes
  ok += "</r>";
  wide += "</r>";
  EXPECT_EQ(parse_xml(ok, options).root().children.size(), 90u);
  try {
    parse_xml(wide, options);
    ADD_FAILURE() << "a part of too many attributes was read";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.kind(), "XML refused");
  }
}

TEST(ResourceLimitsNesting, AMillionNestedRichTextGroupsAreCountedWithoutRecursion) {
  const int depth = 1'000'000;
  std::string rtf = "{\\rtf1 start ";
  rtf.reserve(2 * depth + 64);
  rtf.append(depth, '{');
  rtf += "deep words";
  rtf.append(depth, '}');
  rtf += " after}";
  EXPECT_EQ(count_words(detail::rtf_text(rtf)), 4);
  // Left open to the end of the file, the groups still give their text.
  EXPECT_EQ(count_words(detail::rtf_text("{\\rtf1 start " + std::string(depth, '{') + "deep")), 2);
}

TEST(ResourceLimitsNesting, StrayEndTagsUnderDeepNestingAreRefusedNotSearchedForHours) {
  // Each stray end tag makes the HTML parser search every open element; fifty
  // thousand of each took many seconds before the search was budgeted, a
  // million of each would take hours.
  const int depth = 50'000;
  std::string html = "<html><body><p>before</p>";
  for (int i = 0; i < depth; ++i) html += "<div>";
  for (int i = 0; i < depth; ++i) html += "</span>";
  html += "</body></html>";
  try {
    detail::html_doc(html, false);
    ADD_FAILURE() << "the tangled page was read";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.kind(), "HTML error");
    EXPECT_STREQ(e.what(), "the page has too many misplaced end tags to read safely");
  }
  // The same number of stray end tags in a shallow page costs nothing much
  // and reads as usual.
  std::string shallow = "<html><body><div><p>three short words</p>";
  for (int i = 0; i < depth; ++i) shallow += "</span>";
  shallow += "</div></body></html>";
  EXPECT_EQ(count_words(detail::html_doc(shallow, false).text), 3);
  // A sloppy page that leaves twenty thousand elements open until one end
  // tag closes them all is still read.
  std::string sloppy = "<html><body><div>";
  for (int i = 0; i < 20'000; ++i) sloppy += "<span>word ";
  sloppy += "</div><p>end</p></body></html>";
  EXPECT_EQ(count_words(detail::html_doc(sloppy, false).text), 20'001);

  // Through the chapter reader, the writer sees the general warning.
  ReaderScratch dir;
  auto doc = read_document(dir.write("tangled.html", html));
  EXPECT_EQ(only_warning(*doc),
            "This file could not be read (HTML error: the page has too many misplaced end tags to "
            "read safely).");
}

TEST(ResourceLimitsConverter, ConvertersThatNeverEndAreStoppedAndTheNextIsTried) {
  ReaderScratch bin, dir;
  auto log = bin.path() / "calls.log";
  // Each converter notes that it started, then would print text only after
  // half a minute: if a limit were not kept, that text would be the result.
  for (const char* name : {"textutil", "antiword", "catdoc", "soffice"}) {
    bin.script(name, std::string("echo ") + name + " >> " + log.string() +
                         "\n/bin/sleep 30\necho 'late words'\n");
  }
  auto path = dir.write("stuck.doc", "not really a document");
  EnvOverride only_stand_ins("PATH", bin.path().string());
  const ConverterLimits quick{200ms, 200ms};
  try {
    doc_to_text(path, quick);
    ADD_FAILURE() << "a converter that never ends gave text";
  } catch (const UnreadableError& e) {
    EXPECT_STREQ(e.what(), NO_DOC_CONVERTER);
  }
  EXPECT_EQ(read_file_bytes(log), "textutil\nantiword\ncatdoc\nsoffice\n");

  // A converter that hangs costs only its limit: the next one converts.
  bin.script("catdoc", "echo 'Rescued by the next converter'\n");
  EXPECT_EQ(doc_to_text(path, quick), "Rescued by the next converter\n");

  // The limits a chapter read uses by default.
  ConverterLimits defaults;
  EXPECT_EQ(defaults.command, 90s);
  EXPECT_EQ(defaults.office, 180s);
}

}  // namespace
}  // namespace tallyleaf
