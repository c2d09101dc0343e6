/*
 * Tests of the tree that parse_xml builds and of how its failures surface. Names are matched by
 * namespace URI rather than prefix, text and tails land where the document puts them, and walk
 * honours skip and stop. Malformed or hostile input comes back as a ReadError whose kind and
 * message the tests check. The bounds under test come from XmlOptions fields such as allow_doctype
 * and max_depth.
 */
#include "engine/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text.h"

namespace tallyleaf {
namespace {

constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The kind of ReadError that parsing `xml` raises, or "" when it parses.
std::string failure_kind(const std::string& xml, const XmlOptions& options = {}) {
  // The parsed document is discarded, so only whether parse_xml throws matters; exceptions other
  // than ReadError propagate and fail the test.
  try {
    parse_xml(xml, options);
  } catch (const ReadError& e) {
    return e.kind();
  }
  return "";
}

TEST(XmlTree, NamesAreComparedByNamespaceNotPrefix) {
  for (const char* prefix : {"w", "word", "x"}) {
    std::string p = prefix;
    // For prefix "w" this builds <w:document xmlns:w="..."><w:body w:id="7"/></w:document>, so
    // each iteration differs only in the prefix spelling.
    std::string xml = "<" + p + ":document xmlns:" + p + "=\"" + kW + "\"><" + p + ":body " + p +
                      ":id=\"7\"/></" + p + ":document>";
    XmlDocument doc = parse_xml(xml);
    EXPECT_TRUE(doc.root().is(kW, "document")) << prefix;
    const XmlElement* body = doc.root().child(kW, "body");
    ASSERT_NE(body, nullptr) << prefix;
    ASSERT_NE(body->attribute(kW, "id"), nullptr);
    EXPECT_EQ(*body->attribute(kW, "id"), "7");
    // The prefixed attribute belongs to kW, so asking for id in no namespace finds nothing.
    EXPECT_EQ(body->attribute("", "id"), nullptr);
  }
  // A default namespace counts the same as a prefix; a foreign URI does not.
  EXPECT_TRUE(parse_xml(std::string("<document xmlns=\"") + kW + "\"/>").root().is(kW, "document"));
  // The same local name under another URI does not match, even with the usual prefix.
  EXPECT_FALSE(parse_xml("<w:document xmlns:w=\"urn:other\"/>").root().is(kW, "document"));
  EXPECT_TRUE(parse_xml("<plain a=\"1\"/>").root().is("", "plain"));
}

TEST(XmlTree, KeepsTextTailsAndOrder) {
  XmlDocument doc = parse_xml(
      "<p>Hello <b>bold &amp; <i>deep</i> more</b> tail<![CDATA[ <raw> ]]><br/>end</p>");
  const XmlElement& p = doc.root();
  EXPECT_EQ(p.text, "Hello ");
  ASSERT_EQ(p.children.size(), 2u);
  EXPECT_EQ(p.children[0]->text, "bold & ");
  // Everything after </b> up to the next element joins this tail: " tail" and then the CDATA
  // content " <raw> ".
  EXPECT_EQ(p.children[0]->tail, " tail <raw> ");
  EXPECT_EQ(p.children[0]->children[0]->tail, " more");
  EXPECT_EQ(p.children[1]->tail, "end");
  EXPECT_EQ(p.children[1]->parent, &p);
  EXPECT_EQ(all_text(p), "Hello bold & deep more tail <raw> end");
  EXPECT_EQ(all_text(*p.children[0]), "bold & deep more");
}

TEST(XmlTree, WalkVisitsInDocumentOrderAndSkips) {
  XmlDocument doc = parse_xml("<a><b><c/><d/></b><e><f/></e><g/></a>");
  std::vector<std::string> seen, left;
  walk(
      doc.root(),
      [&](const XmlElement& e) {
        seen.push_back(e.name);
        // A skipped element is visited, but its children are not entered and the leave callback is
        // never called for it, which is why b, c and d are missing from left.
        return e.name == "b" ? XmlWalk::kSkip : XmlWalk::kEnter;
      },
      [&](const XmlElement& e) { left.push_back(e.name); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "e", "f", "g"}));
  // Leave calls run after an element's children, so f comes before e, and a comes last.
  EXPECT_EQ(left, (std::vector<std::string>{"f", "e", "g", "a"}));
  seen.clear();
  walk(doc.root(), [&](const XmlElement& e) {
    seen.push_back(e.name);
    // kStop ends the whole walk, so f and g are never visited.
    return e.name == "e" ? XmlWalk::kStop : XmlWalk::kEnter;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST(XmlTree, MalformedTextIsAReadError) {
  for (const char* bad : {"", "<a>", "<a></b>", "<a>&nope;</a>", "text", "<a/><b/>",
                          "<w:a>unbound prefix</w:a>"}) {
    // An unbound prefix is reported with the same kind as any other markup fault.
    EXPECT_EQ(failure_kind(bad), "malformed XML") << bad;
  }
  try {
    parse_xml("<a>\n<b></a>");
    FAIL();
  } catch (const ReadError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
}

TEST(XmlTree, HostileFilesAreRefused) {
  // Any document type declaration, even a harmless one.
  EXPECT_EQ(failure_kind("<!DOCTYPE a><a/>"), "XML refused");
  // Billion laughs: refused by the declaration rule, and by expat's
  // amplification limit when declarations are allowed.
  std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol0 \"lollollollollollollollollollol\">";
  // Each level references the one before it ten times, so lol9 would expand to 10^9 copies of
  // lol0.
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><lolz>&lol9;</lolz>";
  EXPECT_EQ(failure_kind(laughs), "XML refused");
  XmlOptions allow;
  allow.allow_doctype = true;
  // Declarations alone do not let it through; the expansion is still refused.
  EXPECT_EQ(failure_kind(laughs, allow), "XML refused");
  // External entities are never loaded.
  std::string external =
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>";
  // A SYSTEM entity is refused whether or not declarations are allowed.
  EXPECT_EQ(failure_kind(external), "XML refused");
  EXPECT_EQ(failure_kind(external, allow), "XML refused");
  // A harmless internal entity is fine once declarations are allowed.
  XmlDocument ok = parse_xml("<!DOCTYPE a [<!ENTITY x \"ex\">]><a>&x;</a>", allow);
  EXPECT_EQ(ok.root().text, "ex");
}

TEST(XmlTree, DeepNestingIsRefusedNotACrash) {
  // 200000 levels exceed the default depth bound, which the message names as 4096.
  const int depth = 200000;
  std::string deep;
  // Each level adds "<a>" and "</a>", 3 + 4 = 7 bytes.
  deep.reserve(depth * 7 + 10);
  for (int i = 0; i < depth; ++i) deep += "<a>";
  for (int i = 0; i < depth; ++i) deep += "</a>";
  try {
    parse_xml(deep);
    FAIL();
  } catch (const ReadError& e) {
    EXPECT_EQ(e.kind(), "XML refused");
    EXPECT_NE(std::string(e.what()).find("4096"), std::string::npos) << e.what();
  }
  // Up to the limit the tree is built, walked and destroyed without recursion.
  XmlOptions options;
  options.max_depth = 3000;
  std::string fits;
  for (int i = 0; i < 3000; ++i) fits += "<a>";
  fits += "x";
  for (int i = 0; i < 3000; ++i) fits += "</a>";
  XmlDocument doc = parse_xml(fits, options);
  EXPECT_EQ(all_text(doc.root()), "x");
  // 3000 levels pass with max_depth 3000 but fail with 2999, so the bound counts the deepest level
  // inclusively.
  options.max_depth = 2999;
  EXPECT_EQ(failure_kind(fits, options), "XML refused");
}

TEST(XmlTree, LargeInputsParseAcrossChunks) {
  std::string big = "<a>";
  std::string word = "word ";
  while (big.size() < (3u << 20)) big += "<b>" + word + "</b>";
  big += "</a>";
  XmlDocument doc = parse_xml(big);
  EXPECT_GT(doc.root().children.size(), 250000u);
  EXPECT_EQ(doc.root().children.back()->text, word);
}

}  // namespace
}  // namespace tallyleaf
