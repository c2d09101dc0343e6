/*
 * Checks how json_int reads loosely typed fields as whole numbers, and checks to_json_text's
 * indented, order-keeping, ASCII-escaped layout.
 */
#include "engine/json_io.h"

#include <gtest/gtest.h>

namespace tallyleaf {
namespace {

TEST(JsonFields, WholeNumbersFromHandEditedValues) {
  const Json record = Json::parse(
      R"({"n": 12, "f": 12.9, "huge": 1e30, "tiny": -1e30, "t": " 7 ", "bad": "7x", "b": true, "o": {}})");
  struct Case {
    const char* key;
    long long expected;
  } cases[] = {{"n", 12}, {"f", 12}, {"huge", -1}, {"tiny", -1}, {"t", 7},
               {"bad", -1}, {"b", 1}, {"o", -1}, {"missing", -1}};
  // 12.9 gives 12, " 7 " gives 7 and true gives 1; 1e30, "7x", objects, absent keys and a
  // non-object record give the fallback.
  for (const Case& c : cases) EXPECT_EQ(json_int(record, c.key, -1), c.expected) << c.key;
  EXPECT_EQ(json_int(Json::array(), "n", 5), 5);
}

TEST(JsonFields, DataFileLayout) {
  Json value = {{"b", 1}, {"a", {"\u00e9", 2}}};
  EXPECT_EQ(to_json_text(value), "{\n  \"b\": 1,\n  \"a\": [\n    \"\\u00e9\",\n    2\n  ]\n}");
  EXPECT_EQ(to_json_text(Json("bad \xff byte")), "\"bad \\ufffd byte\"");
}

}  // namespace
}  // namespace tallyleaf
