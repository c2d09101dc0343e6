// The dashboard record: its fields for nothing open, the demo's figures, the
// summary's rounding rules and the challenge view's edges.
#include "app/services/dashboard.h"

#include <gtest/gtest.h>

#include "app/services/remind.h"
#include "app/services/state.h"
#include "engine/challenge.h"
#include "engine/data_files.h"
#include "support/app_fixture.h"

namespace tallyleaf::testing {
namespace {

// Collects the keys in the record's own order, so the expectations below pin the order of the
// fields as well as their names.
std::vector<std::string> keys_of(const Json& record) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  return keys;
}

// Builds a chapter row whose title is its file name; warnings default to none.
ChapterRow row(const std::string& file, long long words, std::vector<std::string> warnings = {}) {
  ChapterRow r;
  r.file = file;
  r.title = file;
  r.words = words;
  r.warnings = std::move(warnings);
  return r;
}

class DashboardTest : public AppTest {};

TEST_F(DashboardTest, NothingOpenGivesOnlyTheAlwaysPresentFields) {
  Json data = app::get_data();
  // With nothing open only six fields are given; the settings carry the defaults, such as 33
  // planned chapters and the chap*.md pattern.
  EXPECT_EQ(keys_of(data), (std::vector<std::string>{"app", "settings", "recent", "today", "demo", "open"}));
  EXPECT_EQ(data["open"], false);
  EXPECT_EQ(data["settings"]["pattern"], "chap*.md");
  EXPECT_EQ(data["settings"]["chapters"], 33);
  EXPECT_FALSE(data["settings"].contains("theme"));  // filled where it is read, not here
}

TEST_F(DashboardTest, TheDemoShowsDayElevenOfItsChallenge) {
  app::open_demo();
  Json data = app::get_data();
  EXPECT_EQ(keys_of(data),
            (std::vector<std::string>{"app", "settings", "recent", "today", "demo", "open", "name", "dir", "rows",
                                      "summary", "daily", "skipped", "history", "alerts", "autosave", "excluded",
                                      "snapshot_today"}));
  EXPECT_EQ(data["today"], "2026-11-11");
  // The demo has no folder: dir is null and nothing is skipped.
  EXPECT_EQ(data["dir"], nullptr);
  EXPECT_EQ(data["skipped"], Json::array());
  ASSERT_EQ(data["rows"].size(), 33u);
  // A chapter that is not excluded has no excluded field at all, rather than false.
  EXPECT_FALSE(data["rows"][0].contains("excluded"));
  EXPECT_EQ(data["rows"][0]["ignored"], 5610);
  EXPECT_EQ(data["rows"][0]["paragraphs"], 99);
  EXPECT_EQ(data["summary"]["total"], 198521);
  // chap12-trade.md and chap13-slc.md both hold 1,191 words, so they form the one duplicate group.
  EXPECT_EQ(data["summary"]["duplicates"],
            Json::array({{{"words", 1191}, {"files", {"chap12-trade.md", "chap13-slc.md"}}}}));
  const Json& daily = data["daily"];
  EXPECT_EQ(daily["baseline"], 183509);
  EXPECT_EQ(daily["source"], "snapshot Oct 31");
  // November 1 through the demo's today, November 11, gives eleven days; index 5 is November 6,
  // which has no reading.
  ASSERT_EQ(daily["days"].size(), 11u);
  EXPECT_EQ(daily["days"][5]["date"], "2026-11-06");
  EXPECT_EQ(daily["days"][5]["logged"], false);
  EXPECT_EQ(daily["days"][10]["delta"], 1203);
  EXPECT_EQ(daily["days"][10]["today"], true);
  EXPECT_EQ(daily["stats"]["net"], 15012);
  EXPECT_EQ(daily["stats"]["daily_goal"], 1667);
  EXPECT_EQ(daily["stats"]["pace"], 18333);
  EXPECT_EQ(daily["stats"]["starts_in"], -10);
  EXPECT_EQ(data["history"].size(), 10u);  // Oct 31 and nine November days
  EXPECT_EQ(data["history"][0]["delta"], nullptr);
  // No snapshot has been saved for the demo's today, so every field but saved is null.
  EXPECT_EQ(data["snapshot_today"],
            Json({{"saved", false}, {"total", nullptr}, {"source", nullptr}, {"saved_at", nullptr}}));
}

TEST_F(DashboardTest, DemoLiveCountsOfTheChangedChapters) {
  app::open_demo();
  Json data = app::get_data();
  std::map<std::string, long long> words;
  // Keys rows by file, so the checks hold whatever order the rows come in.
  for (const Json& r : data["rows"]) words[r["file"]] = r["words"];
  EXPECT_EQ(words["chap07-piano.md"], 19184);
  EXPECT_EQ(words["chap11-kin.md"], 6113);
  EXPECT_EQ(words["chap14-barbers-chair.md"], 2381);
  EXPECT_EQ(words["chap16-courting.md"], 2954);
  EXPECT_EQ(words["chap25-liberty.md"], 4208);
  EXPECT_EQ(words["chap33-redemption.md"], 2822);
}

TEST_F(DashboardTest, ChaptersOfOneNameInTwoFoldersLeaveAnUnchangedDayWithNothingCut) {
  work_.write("Book/Part 1/chap01.md", "One two three.\n");
  work_.write("Book/Part 2/chap01.md", "Four five.\n");
  const auto book = work_.path() / "Book";
  Json chal = default_challenge();
  chal["start"] = (TODAY() - 3).iso();
  chal["end"] = (TODAY() + 3).iso();
  chal["baseline"] = 5;
  save_challenge(book, chal);
  app::save_settings({{"chapters", 2}, {"min", 1}, {"max", 9000}, {"pattern", "*/chap*.md"}});
  app::open_project(book.string());  // today's snapshot holds both chapters' words under the one name
  // The challenge runs from three days back to three days ahead, so the last day listed is today.
  const Json today = app::get_data()["daily"]["days"].back();
  ASSERT_EQ(today["today"], true);
  EXPECT_EQ(today["delta"], 0);
  EXPECT_EQ(today["cut"], 0);
}

struct SummaryCase {
  const char* name;              // what the case shows
  std::vector<long long> words;  // the rows' counts
  const char* key;               // the field checked
  Json expected;                 // its value
};

TEST(SummaryRecord, RoundingAndEdges) {
  const Json cfg = {{"chapters", 33}, {"min", 7500}, {"max", 10000}};
  // Ties of .5 round to the even neighbour: 100.5 gives 100 and 101.5 gives 102. The targets take
  // the midpoint of 7,500 and 10,000, 8,750, times 33 planned chapters for 288,750. Deficit and
  // excess add each chapter's distance below min or above max: 500 + 1 and 1 + 500 both give 501.
  const SummaryCase cases[] = {
      {"median of 100 and 101 rounds to even", {100, 101}, "median", 100},
      {"average of 100 and 101 rounds to even", {100, 101}, "avg", 100},
      {"median of 101 and 102 rounds to even", {101, 102}, "median", 102},
      {"zero-word chapters never duplicate", {0, 0, 0, 5}, "duplicates", Json::array()},
      {"69,000 words read in 5.0 hours", {69000}, "reading_hours", 5.0},
      {"targets of 33 chapters", {1}, "target_mid", 288750},
      {"more rows than planned: projected is the total", std::vector<long long>(40, 10), "projected", 400},
      {"short chapters add up their deficit", {7000, 7499}, "deficit", 501},
      {"long chapters add up their excess", {10001, 10500}, "excess", 501},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChapterRow> rows;
    for (size_t i = 0; i < c.words.size(); ++i) rows.push_back(row("c" + std::to_string(i), c.words[i]));
    // Each case checks only its own field of the summary.
    EXPECT_EQ(app::summary_record(rows, cfg)[c.key], c.expected);
  }
  // No rows give no summary at all, null rather than an object of zeros.
  EXPECT_EQ(app::summary_record({}, cfg), nullptr);
}

TEST(SummaryRecord, ProjectionAndPagesUseTheExactFigure) {
  // 3 rows of 1,000 with 4 planned: projected 4,000; pages 16, 12 (12.3), 10.
  std::vector<ChapterRow> rows = {row("a", 1000), row("b", 1000, {"odd"}), row("c", 1000)};
  Json s = app::summary_record(rows, {{"chapters", 4}, {"min", 500}, {"max", 900}});
  EXPECT_EQ(s["projected"], 4000);
  EXPECT_EQ(s["pages"], Json({{"manuscript", 16}, {"trade", 12}, {"mass", 10}}));
  // All three rows of 1,000 are over the max of 900, so all count as long.
  EXPECT_EQ(s["counts"], Json({{"short", 0}, {"ok", 0}, {"long", 3}}));
  EXPECT_EQ(s["warnings"], Json::array({{{"file", "b"}, {"text", "odd"}}}));
  // Three equal counts make one duplicate group naming every file.
  EXPECT_EQ(s["duplicates"][0]["files"], Json::array({"a", "b", "c"}));
}

// A challenge in 2030 has not started: no days, no changes or outlook, and a positive count of
// days until the start.
TEST_F(DashboardTest, BeforeTheStartAndAfterTheEnd) {
  auto book = make_book("Book", 2);
  Json chal = default_challenge();
  chal["start"] = "2030-01-01";
  chal["end"] = "2030-01-31";
  chal["baseline"] = 200;
  save_challenge(book, chal);
  app::open_project(book.string());
  Json daily = app::get_data()["daily"];
  EXPECT_EQ(daily["days"], Json::array());
  EXPECT_EQ(daily["changes"], nullptr);
  EXPECT_EQ(daily["outlook"], nullptr);
  EXPECT_EQ(daily["stats"]["started"], false);
  EXPECT_GT(daily["stats"]["starts_in"].get<long long>(), 0);

  // The same project stays open; the next get_data reads the rewritten dates, and a challenge
  // wholly in the past marks no day as today.
  chal["start"] = "2020-01-01";
  chal["end"] = "2020-01-31";
  save_challenge(book, chal);
  daily = app::get_data()["daily"];
  ASSERT_FALSE(daily["days"].empty());
  for (const Json& day : daily["days"]) EXPECT_FALSE(day["today"].get<bool>());
}

TEST_F(DashboardTest, AChallengeWithoutAStartingLineSaysSo) {
  auto book = make_book("Book", 2);
  Json chal = default_challenge();
  chal["start"] = "2020-01-01";
  chal["end"] = "2020-01-31";
  save_challenge(book, chal);
  app::open_project(book.string());
  Json daily = app::get_data()["daily"];
  // Without a baseline the challenge view stops at its five settings and an error, and the
  // reminder has nothing to say.
  EXPECT_EQ(keys_of(daily), (std::vector<std::string>{"configured", "name", "start", "end", "goal", "error"}));
  EXPECT_EQ(daily["error"], "No baseline yet. Open Challenge Setup to set one.");
  EXPECT_EQ(app::remind_text(daily), std::nullopt);
}

TEST_F(DashboardTest, NoChallengeOffersTheDefaults) {
  app::open_project(make_book("Book", 1).string());
  Json daily = app::get_data()["daily"];
  // No saved challenge: configured is false and the form's defaults come with it, a goal of
  // 50,000.
  EXPECT_EQ(daily["configured"], false);
  EXPECT_EQ(daily["defaults"]["goal"], 50000);
}

TEST_F(DashboardTest, AnUnreadableHistoryIsSetAsideOnceNotOnEveryPoll) {
  auto book = make_book("Book", 2);
  Json chal = default_challenge();
  chal["start"] = "2020-01-01";
  chal["end"] = "2020-01-31";
  chal["baseline"] = 100;
  save_challenge(book, chal);
  work_.write("Book/.tallyleaf_history.json", "{not json");
  app::open_project(book.string());
  // Three polls of the same damaged file must leave a single corrupt copy.
  for (int i = 0; i < 3; ++i) app::get_data();
  auto copies = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(book)) {
      if (entry.path().filename().string().starts_with(".tallyleaf_history.json.corrupt-")) ++n;
    }
    return n;
  };
  EXPECT_EQ(copies(), 1);
  // Another damage gets its own copy, never over the first.
  work_.write("Book/.tallyleaf_history.json", "[broken");
  app::get_data();
  EXPECT_EQ(copies(), 2);
  // The damaged file itself stays where it is; only copies are added beside it.
  EXPECT_EQ(work_.read("Book/.tallyleaf_history.json"), "[broken");
}

struct RemindCase {
  const char* name;       // what the case shows
  Json today;             // today's day entry
  Json stats;             // the statistics
  std::optional<std::string> expected;
};

TEST(RemindText, TodaysTargetLessTodaysWords) {
  const Json goal = {{"daily_goal", 1667}, {"reached", nullptr}};
  // The reminder gives the daily goal less today's words, 1,667 - 400 = 1,267; a day of cuts
  // counts as no words, so the whole 1,667 remains. A met target, a rest day, no entry marked
  // today or a reached goal give nothing.
  const RemindCase cases[] = {
      {"400 written", {{"today", true}, {"delta", 400}, {"rest", false}}, goal,
       "November Challenge: 1,267 words to go for today's 1,667."},
      {"words cut", {{"today", true}, {"delta", -300}, {"rest", false}}, goal,
       "November Challenge: 1,667 words to go for today's 1,667."},
      {"target met", {{"today", true}, {"delta", 1667}, {"rest", false}}, goal, std::nullopt},
      {"rest day", {{"today", true}, {"delta", 0}, {"rest", true}}, goal, std::nullopt},
      {"no entry for today", {{"today", false}, {"delta", 0}, {"rest", false}}, goal, std::nullopt},
      {"goal reached", {{"today", true}, {"delta", 0}, {"rest", false}},
       {{"daily_goal", 1667}, {"reached", "Sat Nov 21"}}, std::nullopt},
  };
  for (const RemindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The record holds only the fields remind_text reads here: the name, one day and the
    // statistics.
    Json daily = {{"configured", true}, {"name", "November Challenge"}, {"days", Json::array({c.today})},
                  {"stats", c.stats}};
    EXPECT_EQ(app::remind_text(daily), c.expected);
  }
  // An empty day list gives nothing.
  EXPECT_EQ(app::remind_text(Json{{"configured", true}, {"name", "x"}, {"days", Json::array()}}), std::nullopt);
}

TEST_F(DashboardTest, RemindOpensTheConfiguredFolderOrRefuses) {
  Json cfg = app::load_cfg();
  cfg["dir"] = "";
  app::save_cfg(cfg);
  // An empty saved folder and no folder passed make remind refuse with a ServiceError whose detail
  // names both ways out.
  try {
    app::remind(std::nullopt);
    FAIL();
  } catch (const app::ServiceError& e) {
    EXPECT_EQ(std::string(e.detail()), "No manuscript folder yet. Open one in TallyLeaf first, or pass -d FOLDER.");
  }
  auto book = make_book("Book", 1);
  // A folder without a challenge gives no reminder, yet remind still opens it, putting it first
  // among the recent folders.
  EXPECT_EQ(app::remind(book.string()), std::nullopt);  // no challenge: nothing to say
  EXPECT_EQ(app::get_recent()["recent"][0], book.string());
}

}  // namespace
}  // namespace tallyleaf::testing

namespace tallyleaf::testing {
namespace {

TEST_F(DashboardTest, WordsLoggedByHandAreListedByDate) {
  auto book = make_book("Book", 2);
  Json chal = default_challenge();
  chal["start"] = "2020-01-01";
  chal["end"] = "2020-01-31";
  chal["baseline"] = 100;
  // The hand-logged words are given out of date order.
  chal["manual"] = {{"2020-01-09", 300}, {"2020-01-03", 640}};
  save_challenge(book, chal);
  app::open_project(book.string());
  Json daily = app::get_data()["daily"];
  // The record lists them sorted by date, and days[2], January 3, carries its 640 words.
  EXPECT_EQ(daily["manual"].dump(), R"({"2020-01-03":640,"2020-01-09":300})");
  EXPECT_EQ(daily["days"][2]["manual"], 640);
}

}  // namespace
}  // namespace tallyleaf::testing
