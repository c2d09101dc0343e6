// The demo's dashboard record against the copy the web interface's tests read
// (frontend/test/fixtures/demo-dashboard.json): a field renamed, added, moved
// or changed on this side fails here, and the interface's type check of the
// same file fails on the other. First a description of where two records
// differ and its cases, then the test; TALLYLEAF_WRITE_FIXTURES=1 rewrites the
// file instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/services/dashboard.h"
#include "app/services/state.h"
#include "engine/json_io.h"
#include "engine/json_reader.h"
#include "engine/text.h"
#include "support/app_fixture.h"

namespace tallyleaf::testing {
namespace {

const std::filesystem::path kFixture = std::filesystem::path(TALLYLEAF_FRONTEND_FIXTURES) / "demo-dashboard.json";

// How many differences a failure lists before it stops.
constexpr size_t kMaxDifferences = 20;

// Adds to `out` one line per place where `got` (the server's record) and
// `want` (the fixture) differ, each named by its JSON pointer.
void describe_differences(const Json& got, const Json& want, const std::string& at, std::vector<std::string>& out) {
  if (out.size() >= kMaxDifferences) return;
  const std::string where = at.empty() ? "/" : at;
  if (got.type() != want.type()) {
    out.push_back(where + ": the server gives " + got.dump() + " where the fixture has " + want.dump() + ".");
    return;
  }
  if (got.is_object()) {
    const size_t before = out.size();
    std::vector<std::string> got_keys;
    std::vector<std::string> want_keys;
    for (const auto& [key, value] : got.items()) {
      got_keys.push_back(key);
      if (!want.contains(key)) out.push_back(at + "/" + key + ": a field the fixture does not have.");
    }
    for (const auto& [key, value] : want.items()) {
      want_keys.push_back(key);
      if (!got.contains(key)) out.push_back(at + "/" + key + ": a field of the fixture the server no longer gives.");
    }
    for (const auto& [key, value] : got.items()) {
      if (want.contains(key)) describe_differences(value, want[key], at + "/" + key, out);
    }
    if (out.size() == before && got_keys != want_keys) out.push_back(where + ": the fields come in another order.");
    return;
  }
  if (got.is_array()) {
    if (got.size() != want.size()) {
      out.push_back(where + ": " + std::to_string(got.size()) + " items where the fixture has " +
                    std::to_string(want.size()) + ".");
    }
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
      describe_differences(got[i], want[i], at + "/" + std::to_string(i), out);
    }
    return;
  }
  if (got != want) out.push_back(where + ": the server gives " + got.dump() + " where the fixture has " + want.dump() + ".");
}

TEST(DashboardFixtureDifferences, NameEachPlaceTwoRecordsDiffer) {
  struct Case {
    const char* got;                     // the server's record
    const char* want;                    // the fixture
    std::vector<std::string> described;  // the lines of the failure
  };
  const std::vector<Case> cases = {
      {R"({"a":1,"b":[1,2]})", R"({"a":1,"b":[1,2]})", {}},
      {R"({"a":{"total":1}})", R"({"a":{"sum":1}})",
       {"/a/total: a field the fixture does not have.", "/a/sum: a field of the fixture the server no longer gives."}},
      {R"({"a":[{"n":1},{"n":2}]})", R"({"a":[{"n":1},{"n":3}]})", {"/a/1/n: the server gives 2 where the fixture has 3."}},
      {R"({"a":[1,2,3]})", R"({"a":[1,2]})", {"/a: 3 items where the fixture has 2."}},
      {R"({"a":null})", R"({"a":0})", {"/a: the server gives null where the fixture has 0."}},
      {R"({"x":{"a":1,"b":2},"y":1})", R"({"x":{"b":2,"a":1},"y":2})",
       {"/x: the fields come in another order.", "/y: the server gives 1 where the fixture has 2."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> described;
    describe_differences(Json::parse(c.got), Json::parse(c.want), "", described);
    EXPECT_EQ(described, c.described) << c.got << " against " << c.want;
  }
}

class DashboardFixtureTest : public AppTest {};

TEST_F(DashboardFixtureTest, TheDemosRecordIsTheOneTheInterfaceIsCheckedAgainst) {
  app::open_demo();
  const Json record = app::get_data();
  const std::string text = to_json_text(record) + "\n";

  const char* write = std::getenv("TALLYLEAF_WRITE_FIXTURES");
  if (write && std::string(write) == "1") {
    write_file_bytes(kFixture, text);
    GTEST_SKIP() << "Wrote " << kFixture.string() << "; check the interface's types against it.";
  }

  ASSERT_TRUE(std::filesystem::exists(kFixture)) << "The fixture " << kFixture.string() << " is missing.";
  const std::string committed = read_file_bytes(kFixture);
  if (committed == text) return;

  std::optional<Json> fixture = parse_json_fast(committed);
  ASSERT_TRUE(fixture.has_value()) << "The fixture " << kFixture.string() << " is not JSON.";
  std::vector<std::string> differences;
  describe_differences(record, *fixture, "", differences);
  if (differences.empty()) differences.push_back("the same record, written in another layout.");
  std::string listed;
  for (const std::string& d : differences) listed += "\n  " + d;
  ADD_FAILURE() << "The demo's dashboard record is not the one in " << kFixture.string() << ":" << listed
                << "\nIf the change is meant, update the interface's types in frontend/src/lib/types.ts and rewrite "
                   "the fixture by running this test with TALLYLEAF_WRITE_FIXTURES=1.";
}

}  // namespace
}  // namespace tallyleaf::testing
