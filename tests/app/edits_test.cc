// Exclusions and the challenge's setup, days off and hand-logged words, on a
// folder and on the demo.
#include "app/services/edits.h"

#include <gtest/gtest.h>

#include "app/services/demo.h"
#include "app/services/store.h"
#include "engine/challenge.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

// The open demo's record.
Json& demo_record() { return dynamic_cast<DemoStore&>(*project_state().store).record(); }

// Every test starts on a book of three chapters, 300, 200 and 100 words, 600 in all, opened before
// the test body runs.
class EditsTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    chapter("chap01.md", 300);
    chapter("chap02.md", 200);
    chapter("chap03.md", 100);
    open_book();
  }
  // Reads the challenge as saved in the book's data file.
  Json challenge() const { return data_file(CHALLENGE_FILE); }
  // A challenge from ten days ago to twenty days ahead.
  Json setup(const Json& extra = Json::object()) {
    Json body = {{"start", day_before(10)}, {"end", day_before(-20)}, {"goal", 50000}};
    // The extra fields replace start, end or goal and add any others, such as baseline_mode or
    // name.
    body.update(extra);
    return save_challenge(body);
  }
};

TEST_F(EditsTest, ExcludingKeepsOneChapterCountedAndAnswersTheSortedList) {
  // Each answer is the whole excluded list, sorted, so chap01.md comes before chap02.md though
  // excluded second.
  EXPECT_EQ(set_excluded("chap02.md", true), (Json{{"excluded", {"chap02.md"}}}));
  EXPECT_EQ(set_excluded("chap01.md", true), (Json{{"excluded", {"chap01.md", "chap02.md"}}}));
  EXPECT_EQ(set_excluded("chap01.md", true), (Json{{"excluded", {"chap01.md", "chap02.md"}}})) << "twice: unchanged";
  // With chap01.md and chap02.md out, excluding chap03.md would leave nothing counted.
  EXPECT_EQ(refusal([] { set_excluded("chap03.md", true); }), "At least one chapter has to count.");
  EXPECT_EQ(refusal([] { set_excluded("notes.md", true); }), "'notes.md' is not one of the chapter files.");
  EXPECT_EQ(load_excluded(book()), (std::set<std::string>{"chap01.md", "chap02.md"}));
  EXPECT_EQ(set_excluded("chap01.md", false), (Json{{"excluded", {"chap02.md"}}}));
}

TEST_F(EditsTest, SavingTheChallengeTakesTheStartingLineByMode) {
  set_excluded("chap03.md", true);
  ASSERT_EQ(setup(), (Json{{"ok", true}}));
  Json chal = challenge();
  EXPECT_EQ(chal["baseline"], 600) << "every chapter file, excluded ones included";
  EXPECT_EQ(chal["baseline_chapters"], (Json{{"chap01.md", 300}, {"chap02.md", 200}, {"chap03.md", 100}}));
  EXPECT_EQ(chal["baseline_date"], today());
  EXPECT_EQ(chal["baseline_set"], fmt_d(*parse_date(today())));
  EXPECT_EQ(chal["counter"], COUNTER_VERSION);
  EXPECT_EQ(chal["name"], "November Challenge");

  // A number baseline may be negative; it keeps no per-chapter counts or date, and the name is
  // trimmed.
  setup({{"baseline_mode", "number"}, {"baseline_number", -40}, {"name", "  Spring draft  "}});
  chal = challenge();
  EXPECT_EQ(chal["baseline"], -40);
  EXPECT_TRUE(chal["baseline_chapters"].is_null());
  EXPECT_TRUE(chal["baseline_date"].is_null());
  EXPECT_EQ(chal["name"], "Spring draft");

  // "snapshot" without a snapshot before the start acts as "current".
  setup({{"baseline_mode", "snapshot"}, {"name", ""}});
  chal = challenge();
  EXPECT_EQ(chal["baseline"], 600);
  EXPECT_EQ(chal["baseline_date"], today());
  // An empty name leaves the saved name in place.
  EXPECT_EQ(chal["name"], "Spring draft");

  // One snapshot lies two days before the start, the other inside the challenge; only the earlier
  // one is taken, 450 with chap03.md's excluded 200 taken out, 250.
  testing::spill_json(book() / HISTORY_FILE,
                      Json::array({testing::snapshot(day_before(12), 450, Json{{"chap01.md", 250}, {"chap03.md", 200}}),
                                   testing::snapshot(day_before(3), 999)}));
  setup({{"baseline_mode", "snapshot"}});
  chal = challenge();
  EXPECT_EQ(chal["baseline"], 250) << "as the dashboard sees it, the excluded file taken out";
  EXPECT_EQ(chal["baseline_chapters"], (Json{{"chap01.md", 250}}));
  EXPECT_EQ(chal["counter"], COUNTER_VERSION);
  // A baseline taken from a snapshot carries no baseline_date.
  EXPECT_TRUE(chal["baseline_date"].is_null());
}

TEST_F(EditsTest, ARefusedChallengeChangesNothing) {
  setup();
  // Kept to show each refused request leaves the saved file byte for byte as it was.
  const std::string before = read_data_file(book() / CHALLENGE_FILE);
  struct Case {
    Json body;            // the request
    const char* message;  // the refusal
  };
  // A missing start, a date that cannot exist and a goal that is not a number give the first
  // message; an end before the start or a zero goal the second; the number mode without a number,
  // absent or null, the third.
  const std::vector<Case> cases = {
      {{{"end", "2026-11-30"}, {"goal", 100}}, "Check the dates (YYYY-MM-DD) and the goal."},
      {{{"start", "2026-11-31"}, {"end", "2026-11-30"}, {"goal", 100}}, "Check the dates (YYYY-MM-DD) and the goal."},
      {{{"start", "2026-11-01"}, {"end", "2026-11-30"}, {"goal", "many"}}, "Check the dates (YYYY-MM-DD) and the goal."},
      {{{"start", "2026-11-02"}, {"end", "2026-11-01"}, {"goal", 100}},
       "The end date must not be before the start, and the goal must be positive."},
      {{{"start", "2026-11-01"}, {"end", "2026-11-30"}, {"goal", 0}},
       "The end date must not be before the start, and the goal must be positive."},
      {{{"start", "2026-11-01"}, {"end", "2026-11-30"}, {"goal", 10}, {"baseline_mode", "number"}},
       "Enter the baseline as a whole number."},
      {{{"start", "2026-11-01"}, {"end", "2026-11-30"}, {"goal", 10}, {"baseline_mode", "number"},
        {"baseline_number", nullptr}},
       "Enter the baseline as a whole number."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { save_challenge(c.body); }), c.message) << c.body.dump();
  }
  EXPECT_EQ(read_data_file(book() / CHALLENGE_FILE), before);
}

TEST_F(EditsTest, AcceptsTheOtherIsoDateForms) {
  // A basic date without dashes and an ISO week date, Monday of week 49 of 2026, are both stored
  // in the YYYY-MM-DD form.
  save_challenge({{"start", "20261101"}, {"end", "2026-W49-1"}, {"goal", 100}});
  EXPECT_EQ(challenge()["start"], "2026-11-01");
  EXPECT_EQ(challenge()["end"], "2026-11-30");
}

TEST_F(EditsTest, RestDaysAreSortedDistinctAndInsideTheChallenge) {
  // Days off need a saved challenge to check dates against.
  EXPECT_EQ(refusal([] { set_rest_days({{"rest_weekdays", {5}}}); }), "Set up a challenge first.");
  setup();
  const std::string outside = day_before(40), inside = day_before(2);
  // The weekdays 6, 6, 5 come back as 5, 6; the date forty days back lies before the start and is
  // dropped, and the repeated inside date is kept once.
  Json out = set_rest_days({{"rest_weekdays", {6, 6, 5}}, {"days_off", {inside, outside, inside}}});
  EXPECT_TRUE(out["ok"]);
  Json chal = challenge();
  EXPECT_EQ(chal["rest_weekdays"], (Json{5, 6}));
  EXPECT_EQ(chal["days_off"], Json::array({inside}));
  // The answer's count of writing days agrees with the engine's work_days_between over the whole
  // challenge.
  EXPECT_EQ(out["work_days"], work_days_between(chal, challenge_start(chal), challenge_end(chal)));

  const std::string before = read_data_file(book() / CHALLENGE_FILE);
  struct Case {
    Json body;            // the request
    const char* message;  // the refusal
  };
  // All seven weekdays off leave no writing day; 7 and -1 fall outside 0 to 6; a name or a
  // non-date string gets the format message.
  const std::vector<Case> cases = {
      {{{"rest_weekdays", {0, 1, 2, 3, 4, 5, 6}}}, "At least one day of the challenge has to be a writing day."},
      {{{"rest_weekdays", {7}}}, "Weekdays run from 0 (Monday) to 6 (Sunday)."},
      {{{"rest_weekdays", {-1}}}, "Weekdays run from 0 (Monday) to 6 (Sunday)."},
      {{{"rest_weekdays", {"Monday"}}}, "Check the days off: weekdays are 0 to 6 and dates are YYYY-MM-DD."},
      {{{"days_off", {"someday"}}}, "Check the days off: weekdays are 0 to 6 and dates are YYYY-MM-DD."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal([&] { set_rest_days(c.body); }), c.message) << c.body.dump();
  EXPECT_EQ(read_data_file(book() / CHALLENGE_FILE), before);
}

TEST_F(EditsTest, WordsByHandForADayOfTheChallengeUpToToday) {
  EXPECT_EQ(refusal([this] { set_manual_words({{"date", today()}, {"words", 5}}); }), "Set up a challenge first.");
  setup();
  const long long rev = auto_record().rev;
  // Two accepted entries advance the auto record's rev by two.
  EXPECT_EQ(set_manual_words({{"date", day_before(1)}, {"words", 700}}),
            (Json{{"ok", true}, {"date", day_before(1)}, {"words", 700}}));
  EXPECT_EQ(set_manual_words({{"date", day_before(1)}, {"words", 750}})["words"], 750) << "a second entry replaces";
  EXPECT_EQ(challenge()["manual"], (Json{{day_before(1), 750}}));
  EXPECT_EQ(auto_record().rev, rev + 2);
  // Logging 0 words removes the date from manual, leaving an empty object.
  set_manual_words({{"date", day_before(1)}, {"words", 0}});
  EXPECT_EQ(challenge()["manual"], Json::object());
  // 0 is accepted for a day that has no entry to remove.
  EXPECT_TRUE(set_manual_words({{"date", day_before(2)}, {"words", 0}})["ok"]) << "0 for a day without words";

  struct Case {
    Json body;            // the request
    const char* message;  // the refusal
  };
  // A bad date or missing words get the first message; -1 and 1,000,001 fall outside the range;
  // tomorrow is after today and eleven days back is before the start ten days back.
  const std::vector<Case> cases = {
      {{{"date", "soon"}, {"words", 1}}, "Choose a day and enter the words as a whole number."},
      {{{"date", today()}}, "Choose a day and enter the words as a whole number."},
      {{{"date", today()}, {"words", -1}}, "Enter between 0 and 1,000,000 words."},
      {{{"date", today()}, {"words", 1000001}}, "Enter between 0 and 1,000,000 words."},
      {{{"date", day_before(-1)}, {"words", 1}}, "Pick a day from the start of the challenge up to today."},
      {{{"date", day_before(11)}, {"words", 1}}, "Pick a day from the start of the challenge up to today."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal([&] { set_manual_words(c.body); }), c.message) << c.body.dump();
  // 1,000,000 is the top of the range, inclusive.
  EXPECT_TRUE(set_manual_words({{"date", today()}, {"words", 1000000}})["ok"]);
}

// Excluding a chapter, setting rest days or logging words after the setup leave the baseline of
// 600 and chap03.md's 100 as saved.
TEST_F(EditsTest, EditsLeaveTheStoredStartingLineAsItWas) {
  setup();
  set_excluded("chap03.md", true);
  set_rest_days({{"rest_weekdays", {6}}});
  set_manual_words({{"date", today()}, {"words", 10}});
  Json chal = challenge();
  EXPECT_EQ(chal["baseline"], 600);
  EXPECT_EQ(chal["baseline_chapters"]["chap03.md"], 100);
}

// The demo's today is 2026-11-11, so the 12th is refused; its edits land in the in-memory record,
// read under the service lock, and no challenge file is written.
TEST_F(EditsTest, TheDemoKeepsItsEditsInMemory) {
  open_demo();
  set_excluded("chap02-home.md", true);
  {
    ServiceLock lock(service_lock());
    EXPECT_EQ(demo_record()["excluded"], Json::array({"chap02-home.md"}));
  }
  EXPECT_EQ(refusal([] { set_manual_words({{"date", "2026-11-12"}, {"words", 5}}); }),
            "Pick a day from the start of the challenge up to today.");
  EXPECT_TRUE(set_manual_words({{"date", "2026-11-11"}, {"words", 5}})["ok"]);
  ServiceLock lock(service_lock());
  EXPECT_EQ(demo_record()["chal"]["manual"]["2026-11-11"], 5);
  EXPECT_FALSE(std::filesystem::exists(book() / CHALLENGE_FILE));
}

TEST_F(EditsTest, NothingOpenIsRefused) {
  close_project();
  // After close_project each of the four edits refuses with the same message, whatever its body.
  for (const auto& fn : std::vector<std::function<void()>>{
           [] { set_excluded("chap01.md", true); }, [] { save_challenge(Json::object()); },
           [] { set_rest_days(Json::object()); }, [] { set_manual_words(Json::object()); }}) {
    EXPECT_EQ(refusal(fn), "Open a project first.");
  }
}

}  // namespace
}  // namespace tallyleaf::app
