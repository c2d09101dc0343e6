// Tests of the challenge guard, the longest streak, the summary numbers and
// the share text, on daily records built by hand (the demo's day 11 and the
// shapes the rules single out).
#include "app/services/share.h"

#include <gtest/gtest.h>

#include "app/challenge_records.h"

namespace tallyleaf::app {
namespace {

using testing::day_list;
using testing::DaySpec;
using testing::demo_daily;

// The second argument adds the bar and the third adds the line of figures. 15,012 of 50,000 is
// 30.024%, shown as 30, and 30.024 / 5 rounds to 6 of 20 marks. The pace on day 11 of 30 is 50,000
// × 11 / 30 ≈ 18,333, and 18,333 − 15,012 gives 3,321 behind.
TEST(ShareText, DemoOnDayEleven) {
  const Json daily = demo_daily();
  EXPECT_EQ(share_text_of(daily, true, true),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).\n"
            "[######..............]\n"
            "1,203 today, 2-day streak, 3,321 words behind pace.");
  EXPECT_EQ(share_text_of(daily, false, true),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).\n"
            "1,203 today, 2-day streak, 3,321 words behind pace.");
  EXPECT_EQ(share_text_of(daily, true, false),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).\n"
            "[######..............]");
  EXPECT_EQ(share_text_of(daily, false, false),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).");
}

// 18,409 − 18,333 is 76 ahead, 36.818% shows as 36.8, and 36.8 / 5 rounds to 7 marks. At 18,333
// the share is 36.666%, shown as 36.7, with 0 ahead.
TEST(ShareText, DayElevenOfThirtyAheadOfPace) {
  Json daily = demo_daily();
  daily["stats"]["net"] = 18409;
  daily["stats"]["streak"] = 4;
  EXPECT_EQ(share_text_of(daily, true, true),
            "November Challenge: day 11 of 30. 18,409 of 50,000 net words (36.8%).\n"
            "[#######.............]\n"
            "1,203 today, 4-day streak, 76 words ahead of pace.");
  daily["stats"]["net"] = 18333;  // exactly on pace counts as ahead
  daily["stats"]["streak"] = 1;   // a streak of one is not told
  EXPECT_EQ(share_text_of(daily, false, true),
            "November Challenge: day 11 of 30. 18,333 of 50,000 net words (36.7%).\n"
            "1,203 today, 0 words ahead of pace.");
}

// With a reached day set, the header names it instead of the day count. 52,010 of 50,000 is
// 104.02%, shown as 104, the bar is full, and the pace part is dropped.
TEST(ShareText, AReachedGoalNamesItsDayAndDropsThePace) {
  Json daily = demo_daily();
  daily["stats"]["net"] = 52010;
  daily["stats"]["reached"] = "Sat Nov 22";
  EXPECT_EQ(share_text_of(daily, true, true),
            "November Challenge: goal reached on Sat Nov 22! 52,010 of 50,000 net words (104%).\n"
            "[####################]\n"
            "1,203 today, 2-day streak.");
}

// A rest day, or a negative change on day 11, leaves out the words-today part. A streak of 0 is
// left out as well.
TEST(ShareText, TodayOffOrLostTellsNoWordsToday) {
  Json daily = demo_daily();
  daily["days"][10]["rest"] = true;
  EXPECT_EQ(share_text_of(daily, false, true),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).\n"
            "2-day streak, 3,321 words behind pace.");
  daily = demo_daily();
  daily["days"][10]["delta"] = -40;
  daily["stats"]["streak"] = 0;
  EXPECT_EQ(share_text_of(daily, false, true),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).\n"
            "3,321 words behind pace.");
}

// When no day is marked today, the header counts the days listed: 11 here, and 0 for an empty
// list. The streak still comes from stats.
TEST(ShareText, AfterTheEndTheDayNumberIsTheNumberOfDays) {
  Json daily = demo_daily();
  daily["days"][10]["today"] = false;
  EXPECT_EQ(share_text_of(daily, false, false),
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).");
  daily["days"] = Json::array();
  daily["stats"]["net"] = 0;
  EXPECT_EQ(share_text_of(daily, true, true),
            "November Challenge: day 0 of 30. 0 of 50,000 net words (0%).\n"
            "[....................]\n"
            "2-day streak, 18,333 words behind pace.");
}

// Marks are the percentage divided by 5, rounded half to even and held between 0 and 20, and a
// goal of 0 gives an empty bar.
TEST(ShareText, TheBarRoundsTheShareOfTheGoal) {
  struct Case {
    long long net;
    long long goal;
    std::string bar;
  };
  const std::vector<Case> cases = {
      {48700, 50000, "[###################.]"},  // 97.4 / 5 = 19.48
      {75000, 50000, "[####################]"},  // 150: full
      {-500, 50000, "[....................]"},
      {1250, 10000, "[##..................]"},   // 12.5 / 5 = 2.5, half to even
      {1750, 10000, "[####................]"},   // 17.5 / 5 = 3.5, half to even
      {5, 0, "[....................]"},
  };
  for (const Case& c : cases) {
    Json daily = demo_daily();
    daily["goal"] = c.goal;
    daily["stats"]["net"] = c.net;
    const std::string text = share_text_of(daily, true, false);
    EXPECT_EQ(text.substr(text.find('\n') + 1), c.bar) << c.net << " of " << c.goal;
  }
}

// pct_tenths gives the share in tenths of a percent, rounded half to even, with 0 for negative net
// or a zero goal. 15,012 / 50,000 is 300.24 tenths, giving 300. pct_text drops a trailing ".0".
TEST(SummaryNumbers, ShareOfTheGoalToOneDecimal) {
  EXPECT_EQ(pct_tenths(-500, 50000), 0);
  EXPECT_EQ(pct_tenths(25000, 50000), 500);
  EXPECT_EQ(pct_tenths(15012, 50000), 300);
  EXPECT_EQ(pct_tenths(1, 16), 62);   // 6.25: the tie goes to the even 6.2
  EXPECT_EQ(pct_tenths(3, 16), 188);  // 18.75: the tie goes to the even 18.8
  EXPECT_EQ(pct_tenths(100, 0), 0);
  EXPECT_EQ(pct_text(Json(50.0)), "50");
  EXPECT_EQ(pct_text(Json(45.3)), "45.3");
  EXPECT_EQ(pct_text(Json(0.0)), "0");
  EXPECT_EQ(pct_text(Json(100.0)), "100");
}

// The demo's written and cut totals are consistent with its net, since 16,331 − 1,319 = 15,012.
TEST(SummaryNumbers, OfTheDemo) {
  const Json sums = summary_numbers(demo_daily());
  const Json expected = Json::parse(R"({
    "name": "November Challenge", "start": "2026-11-01", "end": "2026-11-30", "goal": 50000,
    "net": 15012, "pct": 30.0, "days_total": 30, "work_days": 30, "days_logged": 10,
    "written_total": 16331, "cut_total": 1319, "avg": 1365, "best": {"label": "Nov 7", "delta": 3105},
    "longest_streak": 4, "streak_min": 250, "reached": null, "finish": "Dec 7", "writing_days_done": 11})");
  EXPECT_EQ(sums, expected);
  // Comparing dump() as well catches fields that are equal in value but out of order.
  EXPECT_EQ(sums.dump(), expected.dump());  // keys in their order
}

// Marking days 2 and 5 as rest lowers writing_days_done from 11 to 9 but leaves days_logged at 10.
TEST(SummaryNumbers, DaysOffAreNotWritingDaysDone) {
  Json daily = demo_daily();
  daily["days"][2]["rest"] = true;
  daily["days"][5]["rest"] = true;
  EXPECT_EQ(summary_numbers(daily)["writing_days_done"], 9);
  EXPECT_EQ(summary_numbers(daily)["days_logged"], 10);
}

// Each case builds a run from these day shapes and checks the longest streak against the minimum.
// In the first case the rest day is skipped, so four w300 days count. With minimum 301, 300 never
// qualifies, so the result is 0.
TEST(LongestStreak, TheRulesOfARun) {
  const DaySpec w300{"2026-11-01", "", 300, 0, 0, true, 300};
  DaySpec off_unwritten = w300;  // a day off with a snapshot but no writing
  off_unwritten.rest = true;
  off_unwritten.delta = 0;
  off_unwritten.written = 0;
  DaySpec off_written = w300;  // a day off with a snapshot and 400 written
  off_written.rest = true;
  off_written.written = 400;
  DaySpec off_unlogged = w300;  // a day off without a snapshot, whatever it shows
  off_unlogged.rest = true;
  off_unlogged.logged = false;
  off_unlogged.written = 900;
  DaySpec unlogged = w300;  // a writing day without a snapshot
  unlogged.logged = false;
  unlogged.written = 900;
  DaySpec today_empty = w300;
  today_empty.written = 0;
  today_empty.delta = 0;
  today_empty.today = true;
  DaySpec gained = w300;  // no written figure: the gain counts
  gained.written = std::nullopt;
  gained.delta = 260;
  DaySpec lost = gained;
  // With gains of 260 and a loss of 50, the run gained, gained, lost, gained is broken by the
  // loss, so its longest streak is 2.
  lost.delta = -50;

  struct Case {
    const char* what;
    std::vector<DaySpec> days;
    long long minimum;
    long long streak;
  };
  const std::vector<Case> cases = {
      {"a day off without writing neither breaks nor extends", {w300, w300, off_unwritten, w300, w300}, 250, 4},
      {"a day off with writing extends", {w300, off_written, w300}, 250, 3},
      {"a day off without a snapshot is passed over", {w300, off_unlogged, w300}, 250, 2},
      {"a writing day without a snapshot breaks", {w300, w300, unlogged, w300}, 250, 2},
      {"today with nothing yet ends nothing", {w300, w300, w300, w300, w300, today_empty}, 250, 5},
      {"the gain counts without a written figure", {gained, gained, lost, gained}, 250, 2},
      {"below the minimum breaks", {w300, w300, w300}, 301, 0},
      {"no days", {}, 250, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(longest_streak(day_list(c.days), c.minimum), c.streak) << c.what;
  }
}

// check_challenge throws ServiceError with status 400 when the project is closed or unstated, or
// when the challenge is unconfigured or carries an error. Otherwise it returns a view holding the
// daily record.
TEST(ChallengeGuard, RefusesWithoutAProjectOrAChallenge) {
  struct Case {
    Json data;
    const char* message;
  };
  const std::vector<Case> cases = {
      {Json{{"open", false}}, "Open a project first."},
      {Json::object(), "Open a project first."},
      {Json{{"open", true}, {"daily", {{"configured", false}}}}, "Set up a challenge first."},
      {Json{{"open", true}, {"daily", {{"configured", true}, {"error", "No baseline yet."}}}},
       "Set up a challenge first."},
  };
  for (const Case& c : cases) {
    try {
      check_challenge(c.data);
      // This line is reached only when nothing was thrown, and it prints the data that got
      // through.
      FAIL() << c.data.dump();
    } catch (const ServiceError& e) {
      EXPECT_EQ(e.detail(), c.message);
      EXPECT_EQ(e.status(), 400);
    }
  }
  const ChallengeView view = check_challenge(Json{{"open", true}, {"daily", demo_daily()}});
  EXPECT_EQ(view.daily["name"], "November Challenge");
}

}  // namespace
}  // namespace tallyleaf::app
