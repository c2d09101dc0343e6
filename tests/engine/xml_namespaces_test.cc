// The quick path of the XML parse (prefixes resolved from the declarations in
// scope, without expat's namespace mode) against the namespace-aware parse:
// element by element and failure by failure they must agree, on parts with
// every namespace oddity, on the real fixtures and fuzz inputs, and on those
// damaged byte by byte. Readers whose part turns odd half-way through must
// give exactly the record of the careful parse, nothing counted twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/readers/office_open_xml.h"
#include "engine/readers/opendocument.h"
#include "engine/text.h"
#include "engine/xml.h"
#include "engine/zip.h"
#include "support/office_files.h"

namespace tallyleaf {
namespace {

namespace fs = std::filesystem;
using testing::OfficeScratch;
using testing::write_zip_archive;

// Everything a parse reports, or its failure.
std::string parsed(const std::string& xml, XmlOptions options) {
  try {
    XmlDocument doc = parse_xml(xml, options);
    std::string out;
    walk(
        doc.root(),
        [&](const XmlElement& e) {
          out += "<{" + std::string(e.ns) + "}" + e.name;
          for (const XmlAttribute& a : e.attributes) {
            out += " {" + std::string(a.ns) + "}" + a.name + "=" + a.value;
          }
          out += ">" + e.text;
          return XmlWalk::kEnter;
        },
        [&](const XmlElement& e) { out += "</>" + e.tail; });
    return out;
  } catch (const ReadError& e) {
    return "error: " + e.kind() + ": " + e.what();
  }
}

// The quick and the namespace-aware parse agree on `xml`; returns the result.
std::string expect_agree(const std::string& xml, XmlOptions options = {}) {
  XmlOptions careful = options;
  careful.quick_namespaces = false;
  options.quick_namespaces = true;
  std::string quick = parsed(xml, options);
  EXPECT_EQ(quick, parsed(xml, careful)) << xml;
  return quick;
}

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

TEST(XmlQuickNamespaces, AgreesWithNamespaceModeOnEveryOddity) {
  struct Case {
    const char* xml;
    const char* expect;  // a piece of the result
  };
  const Case cases[] = {
      // Plain use: prefixes, the default namespace, scopes, rebinding, the xml prefix.
      {"<w:r xmlns:w=\"u\" a=\"1\" w:b=\"2\"><w:x/></w:r>", "{u}r {}a=1 {u}b=2"},
      {"<r xmlns=\"d\"><x xmlns=\"\"/><y/></r>", "<{}x>"},
      {"<r xmlns:p=\"u\"><p:x xmlns:p=\"v\" p:y=\"1\"/><p:z/></r>", "<{v}x {v}y=1></><{u}z>"},
      {"<r xml:space=\"preserve\" xmlnsx=\"1\"/>", "{http://www.w3.org/XML/1998/namespace}space"},
      {"<r xmlns:a=\"u\" xmlns:b=\"u\" a:x=\"1\" b:y=\"2\"/>", "{u}x=1 {u}y=2"},
      {"<r xmlns:p=\"u&#9;v\"><p:x/></r>", "{u\tv}x"},
      {"<r xmlns:p=\"\xC3\xBC\"><p:x/></r>", "<{\xC3\xBC}x>"},
      {"<r><a xmlns:p=\"u\"/><p:b/></r>", "unbound prefix"},
      // What the quick path leaves to namespace mode, valid there.
      {"<r xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", "<{}r>"},
      {"<p:\xC3\xA9 xmlns:p=\"u\"/>", "<{u}\xC3\xA9>"},
      {"<r xmlns:XML=\"u\" xmlns:_p=\"v\"><XML:a/><_p:b/></r>", "<{u}a>"},
      // Namespace errors.
      {"<p:r/>", "unbound prefix"},
      {"<r p:a=\"1\"/>", "unbound prefix"},
      {"<r xmlns:p=\"\"/>", "must not undeclare prefix"},
      {"<r xmlns:p=\"http://www.w3.org/XML/1998/namespace\"/>", "reserved namespace"},
      {"<r xmlns=\"http://www.w3.org/2000/xmlns/\"/>", "reserved namespace"},
      {"<r xmlns:xmlns=\"u\"/>", "reserved prefix (xmlns)"},
      {"<r xmlns:xml=\"u\"/>", "reserved prefix (xml)"},
      {"<r xmlns:p=\"a b\"><p:x/></r>", "syntax error"},
      {"<r xmlns:a=\"u\" xmlns:b=\"u\" a:x=\"1\" b:x=\"2\"/>", "duplicate attribute"},
      {"<r xmlns:a=\"u\"><s xmlns:b=\"u\"><t a:x=\"1\" b:x=\"2\"/></s></r>", "duplicate attribute"},
      {"<:r/>", "invalid token"},
      {"<a:1 xmlns:a=\"u\"/>", "invalid token"},
      {"<r a:=\"1\" xmlns:a=\"u\"/>", "invalid token"},
      {"<r xmlns:a=\"u\" a:b:c=\"1\"/>", "invalid token"},
      {"<r xmlns:=\"u\"/>", "invalid token"},
      {"<?a:b x?><r/>", "invalid token"},
      {"<r>text<?a:b x?></r>", "invalid token"},
      // Other failures, limits and refusals say the same as before.
      {"<r><a></b></r>", "mismatched tag"},
      {"<!DOCTYPE r><r/>", "XML refused"},
      {"", "malformed XML"},
  };
  for (const Case& c : cases) {
    std::string got = expect_agree(c.xml);
    EXPECT_NE(got.find(c.expect), std::string::npos) << c.xml << "\n" << got;
  }
  // Many prefixed attributes while two prefixes share a namespace.
  std::string many = "<r xmlns:a=\"u\" xmlns:b=\"u\"";
  for (int i = 0; i < 40; ++i) many += " a:x" + std::to_string(i) + "=\"1\"";
  EXPECT_EQ(expect_agree(many + "/>").find("error"), std::string::npos);
  EXPECT_NE(expect_agree(many + " b:x39=\"2\"/>").find("duplicate attribute"), std::string::npos);
}

TEST(XmlQuickNamespaces, LimitsCountTheSameWithDeclarations) {
  // Declarations are not attributes in either parse, so a bound that an
  // element with many declarations just meets is met alike.
  XmlOptions small;
  small.max_elements = 4;
  small.max_depth = 3;
  for (const char* xml :
       {"<r xmlns:a=\"1\" xmlns:b=\"2\" xmlns:c=\"3\" xmlns:d=\"4\" xmlns:e=\"5\"><a:x/><b:y/></r>",
        "<r x=\"1\" y=\"2\" z=\"3\" w=\"4\"><a/><b/></r>", "<r><a><b/></a></r>",
        "<r><a><b><c/></b></a></r>", "<r xmlns:p=\"u\"><p:a><p:b><p:c/></p:b></p:a></r>"}) {
    expect_agree(xml, small);
  }
  // A limit met by an element whose names namespace mode refuses: the
  // names are judged first, in both.
  EXPECT_NE(expect_agree("<r><a><b><p:c/></b></a></r>", small).find("unbound prefix"),
            std::string::npos);
  EXPECT_NE(expect_agree("<r><a/><b/><p:c/></r>", small).find("unbound prefix"), std::string::npos);
  EXPECT_NE(expect_agree("<r><a><b><c/></b></a></r>", small).find("nested more than 3"),
            std::string::npos);
  XmlOptions doctype;
  doctype.allow_doctype = true;
  expect_agree("<!DOCTYPE r [<!ENTITY e \"v\">]><r xmlns:p=\"u\"><p:a>&e;</p:a></r>", doctype);
}

TEST(XmlQuickNamespaces, AgreesOnRealPartsAndTheirDamage) {
  std::vector<std::string> parts = testing::xml_parts_of_inputs();
  ASSERT_GE(parts.size(), 20u);
  std::mt19937 rng(17);
  const char* const kInserts[] = {":", "xmlns:w=\"\" ", "xmlns:x=\"u\" x:", " w:val=\"1\"", "<?p:i?>",
                                  "xmlns=\"http://www.w3.org/2000/xmlns/\" ", "<", "&", "\xFF",
                                  "xmlns:w2=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w2:val=\"2\" "};
  size_t odd = 0;
  for (const std::string& part : parts) {
    std::string whole = expect_agree(part);
    if (part.size() > 400'000) continue;  // one damaged copy is enough for the largest
    for (int n = 0; n < 12; ++n) {
      std::string damaged = part;
      if (damaged.empty()) break;
      size_t at = rng() % damaged.size();
      if (n % 2 == 0) {
        damaged.insert(at, kInserts[rng() % std::size(kInserts)]);
      } else {
        // Rename one prefix occurrence, or drop a byte.
        size_t colon = damaged.find(':', at);
        if (colon != std::string::npos && colon > 0) {
          damaged[colon - 1] = 'q';
        } else {
          damaged.erase(at, 1);
        }
      }
      odd += expect_agree(damaged) != whole;
    }
  }
  EXPECT_GT(odd, parts.size());  // the damage did change what most parts say
}

// ---------------------------------------------------------------- readers

// What a reader made of a file, or its failure.
template <typename Read>
std::string record(Read read, const fs::path& path) {
  try {
    DocumentRecord r = read(path, false);
    return r.text + "|" + (r.title ? *r.title : "<none>") + "|" + std::to_string(r.ignored);
  } catch (const ReadError& e) {
    return "error: " + e.kind() + ": " + e.what();
  }
}

std::string paragraph(const std::string& text, const std::string& style = "") {
  std::string p = "<w:p>";
  if (!style.empty()) p += "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
  return p + "<w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

std::string word_part(const std::string& root, const std::string& body) {
  return "<w:" + root + " xmlns:w=\"" + kW + "\">" + body + "</w:" + root + ">";
}

TEST(XmlQuickNamespaces, WordPartsThatTurnOddLateReadAsTheCarefulParse) {
  // The declaration at the end is valid, but only namespace mode takes it:
  // each part is read twice and must count once.
  const std::string late = "<w:p xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>";
  auto package = [&](const std::string& tail) {
    return std::vector<testing::ZipMember>{
        {"word/document.xml",
         word_part("document", "<w:body>" + paragraph("Opening", "Custom") +
                                   paragraph("one two three") + tail + "</w:body>")},
        {"word/styles.xml",
         word_part("styles", "<w:style w:type=\"paragraph\" w:styleId=\"Custom\"><w:name "
                             "w:val=\"heading 1\"/></w:style>" + tail)},
        {"word/footnotes.xml",
         word_part("footnotes", "<w:footnote w:id=\"1\">" + paragraph("four five") + tail +
                                    "</w:footnote>")},
        {"word/comments.xml",
         word_part("comments", "<w:comment>" + paragraph("six seven") + tail + "</w:comment>")},
    };
  };
  OfficeScratch dir;
  write_zip_archive(dir.path() / "plain.docx", package(""));
  write_zip_archive(dir.path() / "late.docx", package(late));
  auto read = [](const fs::path& p, bool h) { return read_docx(p, h); };
  std::string plain = record(read, dir.path() / "plain.docx");
  EXPECT_EQ(plain, "one two three\n\nfour five|Opening|2");
  EXPECT_EQ(record(read, dir.path() / "late.docx"), plain);
  // An unbound prefix late in the footnotes: the careful parse's message.
  write_zip_archive(dir.path() / "unbound.docx", package("<q:x/>"));
  EXPECT_EQ(record(read, dir.path() / "unbound.docx"),
            "error: malformed XML: line 1: unbound prefix");
}

TEST(XmlQuickNamespaces, OpenDocumentThatTurnsOddLateReadsAsTheCarefulParse) {
  auto content = [](const std::string& tail) {
    return std::string(
               "<office:document-content "
               "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
               "<office:text><text:h>Title</text:h><text:p>one<text:s text:c=\"2\"/>two</text:p>"
               "<office:annotation><text:p>noted words</text:p></office:annotation>") +
           tail + "</office:text></office:body></office:document-content>";
  };
  OfficeScratch dir;
  write_zip_archive(dir.path() / "plain.odt", {{"content.xml", content("")}});
  write_zip_archive(dir.path() / "late.odt",
                    {{"content.xml", content("<text:p xmlns:xml=\"http://www.w3.org/XML/1998/"
                                             "namespace\">three</text:p>")}});
  auto read = [](const fs::path& p, bool h) { return read_odt(p, h); };
  EXPECT_EQ(record(read, dir.path() / "plain.odt"), "one  two|Title|2");
  EXPECT_EQ(record(read, dir.path() / "late.odt"), "one  two\n\nthree|Title|2");
}

}  // namespace
}  // namespace tallyleaf
