// The plain scanner in front of expat: on every part it reads, it must report
// exactly what expat's namespace mode reports; everything else (faults,
// documents it does not read, limits) it leaves to expat, whose words the
// writer then sees. Checked on a table of XML oddities, on the real fixtures
// and fuzz inputs, and on those damaged byte by byte.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/xml.h"
#include "fuzz/targets.h"
#include "support/office_files.h"

namespace tallyleaf {
namespace {

XmlOptions careful_of(XmlOptions options) {
  options.quick_namespaces = false;
  return options;
}

// The scanner agrees with namespace mode on `xml`; whether it read the part.
bool scanned_alike(const std::string& xml, const XmlOptions& options = {}) {
  std::string expected = xml_events(xml, careful_of(options));
  EXPECT_EQ(xml_events(xml, options), expected) << xml;
  std::optional<std::string> scanned = scanned_xml_events(xml, options);
  if (scanned) {
    EXPECT_EQ(*scanned, expected) << xml;
  }
  return scanned.has_value();
}

TEST(XmlPlainScanner, ReadsPlainXmlAsExpatDoes) {
  const char* const cases[] = {
      "<r/>",
      "<?xml version=\"1.0\"?><r/>",
      "<?xml version='1.0' encoding='utf-8' standalone='no' ?>\r\n<r/>\n",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r>x</r>",
      // References, line ends and attribute values.
      "<r>a &lt;&gt;&amp;&quot;&apos; &#65;&#x42;&#x1F600;&#10;&#13;&#x0000041;</r>",
      "<r a=\"x\r\ny\tz\n&#9;&#10;&#13; &lt;\">1\r\n2\r3\n\r\r\n</r>",
      "<r a='\"' b=\"'\" c=\"&apos;&quot;\"/>",
      "<r\n a = \"1\"\tb\r\n=\r\n'2'   ></r   >",
      // CDATA, comments, brackets, '>' in text, characters beyond ASCII.
      "<r><![CDATA[a]]b]>c\r\n<&>]]]]></r>",
      "<!-- before --><r><!-- - x --><!----><!--->--></r><!--after-->\n\t",
      "<r>a]b]]c] > d ]]&gt;</r>",
      "<r>caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80 \xC2\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF \x7F</r>",
      "<r a=\"\xC3\xA9\xE2\x80\x9C\"/>",
      // Namespaces: prefixes, the default namespace, scopes, the xml prefix.
      "<w:r xmlns:w=\"u\" a=\"1\" w:b=\"2\"><w:x/><x xmlns=\"d\"><y/></x></w:r>",
      "<r xml:space=\"preserve\" xmlns:a=\"u\" xmlns:b=\"u\" a:x=\"1\" b:y=\"2\"/>",
      "<a.b-c_d:e9 xmlns:a.b-c_d=\"u\"/>",
  };
  for (const char* xml : cases) EXPECT_TRUE(scanned_alike(xml)) << xml;
}

TEST(XmlPlainScanner, LeavesEverythingElseToExpat) {
  const std::string cases[] = {
      // Faults of markup.
      "", "   ", "<r>", "<r></s>", "<r/><s/>", "<r/>x", "x<r/>", "<r><a></r>", "</r>",
      "<r a=\"1\"b=\"2\"/>", "<r a=\"1\" a=\"2\"/>", "<r a/>", "<r a=1/>", "<r a=\"<\"/>",
      "<r a=\"1/>", "<r/ >", "<r>]]></r>", "<r><![CDATA[x</r>", "<r><!-- a -- b --></r>",
      "<r><!-- a ---></r>", "<r><!-- a", "<r>&</r>", "<r>&amp</r>", "<r>&nbsp;</r>",
      "<r>& amp;</r>", "<r>&#;</r>", "<r>&#x;</r>", "<r>&#X41;</r>", "<r>&#x41 ;</r>",
      "<r a=\"&bogus;\"/>", "<1r/>", "<r 1a=\"1\"/>", "<-r/>",
      // Characters XML does not allow, and broken UTF-8.
      "<r>\x01</r>", "<r>\x0B</r>", "<r a=\"\x1F\"/>", "<r>&#0;</r>", "<r>&#x8;</r>",
      "<r>&#xD800;</r>", "<r>&#xFFFE;</r>", "<r>&#x110000;</r>", "<r>&#99999999999;</r>",
      "<r>\xFF</r>", "<r>\xC0\x80</r>", "<r>\xC3</r>", "<r>\xE2\x80</r>", "<r>\xED\xA0\x80</r>",
      "<r>\xEF\xBF\xBE</r>", "<r>\xEF\xBF\xBF</r>", "<r>\xF4\x90\x80\x80</r>",
      "<r>\xF8\x88\x80\x80\x80</r>", "<!-- \xFF --><r/>", "<r><![CDATA[\xC3]]></r>",
      std::string("<r>\0</r>", 8), std::string("<r/>\0", 5),
      // Valid, but not plain: expat reads them.
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>",
      "<?xml version=\"1.0\" encoding=\"US-ASCII\"?><r/>",
      "<?xml version=\"1.1\"?><r/>", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><r/>",
      "<?xml version=\"1.0\" standalone=\"maybe\"?><r/>", " <?xml version=\"1.0\"?><r/>",
      "<?xml-stylesheet href=\"a\"?><r/>", "<?pi x?><r/>", "<r><?pi x?></r>", "<r/><?pi?>",
      "<\xC3\xA9/>", "<r \xC3\xA9=\"1\"/>", "<r\xC3\xA9/>", "<!DOCTYPE r><r/>",
      std::string("\xFF\xFE<\0r\0/\0>\0", 10), "\xEF\xBB\xBF\xEF\xBB\xBF<r/>",
      "<r xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", "<p:r/>", "<r xmlns:p=\"\"/>",
  };
  for (const std::string& xml : cases) EXPECT_FALSE(scanned_alike(xml)) << xml;
}

TEST(XmlPlainScanner, LeavesLimitsToExpatWhichNamesThem) {
  XmlOptions small;
  small.max_depth = 3;
  small.max_elements = 5;
  for (const char* xml : {"<r><a><b/></a></r>", "<r><a/><b/><c/></r>", "<r x=\"1\" y=\"2\"><a/></r>"}) {
    EXPECT_TRUE(scanned_alike(xml, small)) << xml;
  }
  for (const char* xml : {"<r><a><b><c/></b></a></r>", "<r><a/><b/><c/><d/><e/></r>",
                          "<r x=\"1\" y=\"2\" z=\"3\" w=\"4\"><a/><b/><c/></r>"}) {
    EXPECT_FALSE(scanned_alike(xml, small)) << xml;
  }
  EXPECT_NE(xml_events("<r><a><b><c/></b></a></r>", small).find("nested more than 3"),
            std::string::npos);
  // Far more attributes than the scanner checks for repeats: expat's part.
  std::string many = "<r";
  for (int i = 0; i < 100; ++i) many += " a" + std::to_string(i) + "=\"1\"";
  EXPECT_FALSE(scanned_alike(many + "/>"));
  EXPECT_NE(xml_events(many + " a99=\"2\"/>", {}).find("duplicate attribute"), std::string::npos);
}

TEST(XmlPlainScanner, ReadsTheRealPartsAndAgreesOnTheirDamage) {
  std::vector<std::string> parts = testing::xml_parts_of_inputs();
  ASSERT_GE(parts.size(), 20u);
  size_t readable = 0, scanned = 0;
  for (const std::string& part : parts) {
    bool fine = xml_events(part, {}).rfind("error: ", 0) != 0;
    readable += fine;
    scanned += scanned_alike(part);
  }
  // Word processors write plain XML: the scanner reads nearly every part
  // expat reads (the rest name characters beyond ASCII, declare a type or
  // another encoding, or hold processing instructions).
  EXPECT_GE(scanned * 10, readable * 9) << scanned << " of " << readable;

  std::mt19937 rng(29);
  const char* const kInserts[] = {"&#0;", "]]>", "\r\n", "\r", "<![CDATA[", "-->", "<!--", "--",
                                  "\xC3", "\xEF\xBF\xBF", "\xED\xA0\x80", "&lt;", "&#x1F600;",
                                  "'", "\"", "=", " ", "/>", "</", "<", ">", "&", "\x01", "\t",
                                  "<?x?>", "&#xD;", "\xC3\xA9", "a:", "xmlns=\"\" "};
  size_t changed = 0;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    std::string whole = xml_events(part, {});
    int copies = part.size() > 400'000 ? 1 : 16;
    for (int n = 0; n < copies; ++n) {
      std::string damaged = part;
      size_t at = rng() % damaged.size();
      switch (n % 3) {
        case 0:
          damaged.insert(at, kInserts[rng() % std::size(kInserts)]);
          break;
        case 1:
          damaged.erase(at, 1 + rng() % 3);
          break;
        default:
          damaged[at] = static_cast<char>(rng() % 256);
      }
      scanned_alike(damaged);
      changed += xml_events(damaged, {}) != whole;
    }
  }
  EXPECT_GT(changed, parts.size());  // the damage did change what most parts say
}

}  // namespace
}  // namespace tallyleaf
