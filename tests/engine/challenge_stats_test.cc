// Challenge statistics, outlook, milestones, chapter changes, stale totals
// and the first measured day handed to the activity figures.
#include "engine/challenge_stats.h"

#include <gtest/gtest.h>

#include "engine/data_files.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf {
namespace {

// parse_date's result is used without a check, so each literal passed must be a valid ISO date.
Date D(const char* iso) { return *parse_date(iso); }

using ChallengeStatsToday = testing::ScopedToday;

// 50,000 words over the 30 days of November is 1,666.67 a day, which the tests below expect as a
// daily goal of 1,667.
Json november() {
  Json c = default_challenge();
  c["start"] = "2026-11-01";
  c["end"] = "2026-11-30";
  c["goal"] = 50000;
  return c;
}

// Day records from the 1st with the given deltas (the running net follows).
std::vector<DayRecord> deltas(const Json& chal, std::initializer_list<long long> values) {
  // n numbers the days from 1, and each date is Nov 1 plus n − 1, whatever start the challenge
  // has. net is the running sum of the deltas, so {2000, 1000, 1500} gives nets of 2,000, 3,000
  // and 4,500. rest comes from the challenge's calendar, so a rest day can still carry a delta.
  std::vector<DayRecord> days;
  long long net = 0, n = 1;
  for (long long v : values) {
    DayRecord d;
    d.n = n;
    d.date = D("2026-11-01") + static_cast<long>(n - 1);
    d.delta = v;
    net += v;
    d.net = net;
    d.logged = true;
    d.rest = is_rest(d.date, chal);
    days.push_back(d);
    ++n;
  }
  return days;
}

TEST(ChallengeStatsFigures, NoDays) {
  ChallengeStatsToday today("2026-10-20");
  // Before the start nothing is logged, yet the daily goal and day counts still come from the
  // challenge's own dates.
  ChallengeStats st = challenge_stats({}, november());
  EXPECT_EQ(st.net, 0);
  EXPECT_EQ(st.avg.sign(), 0);
  EXPECT_FALSE(st.finish);
  EXPECT_FALSE(st.best);
  EXPECT_EQ(st.streak, 0);
  EXPECT_FALSE(st.written_total);
  EXPECT_EQ(st.daily_goal, 1667);
  EXPECT_EQ(st.total_days, 30);
  EXPECT_EQ(st.challenge_days, 30);
}

TEST(ChallengeStatsFigures, PaceAverageNeededAndFinish) {
  ChallengeStatsToday today("2026-11-03");
  Json c = november();
  std::vector<DayRecord> days = deltas(c, {2000, 1000, 1500});
  // By Nov 3 the pace is 3 × 50,000 / 30 = 5,000. The average is 4,500 / 3 = 1,500, which projects
  // to 45,000 over the 30 days. The 45,500 words still missing are spread over the 28 days left.
  ChallengeStats st = challenge_stats(days, c);
  EXPECT_EQ(st.daily_goal, 1667);
  EXPECT_EQ(st.pace, 5000);
  EXPECT_EQ(st.net, 4500);
  EXPECT_EQ(st.days_left, 28);
  EXPECT_EQ(st.work_days_left, 28);
  EXPECT_EQ(st.avg.rounded(), 1500);
  ASSERT_TRUE(st.needed);
  EXPECT_EQ(st.needed->rounded(), 1625);  // 45,500 / 28 = 1,625
  EXPECT_EQ(st.projected.rounded(), 45000);
  ASSERT_TRUE(st.finish);
  // At 1,500 a day the goal needs 33.3 days, which rounds up to day 34; that falls after the end,
  // on Dec 4.
  EXPECT_EQ(*st.finish, D("2026-12-04"));  // day 34
  // best is the largest delta (2,000 on Nov 1) and low is the smallest (1,000 on Nov 2).
  EXPECT_EQ(st.best->date, D("2026-11-01"));
  EXPECT_EQ(st.low->date, D("2026-11-02"));
  EXPECT_FALSE(st.reached);
}

TEST(ChallengeStatsFigures, ExactTiesAreNotBentByFloatingPoint) {
  // 25,000 net over 11 writing days: 50,000 / (25,000 / 11) is exactly 22.
  ChallengeStatsToday today("2026-11-12");
  Json c = november();
  std::vector<DayRecord> days = deltas(c, {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 5000});
  ChallengeStats st = challenge_stats(days, c);
  EXPECT_EQ(st.net, 25000);
  // Exact arithmetic gives day 22 counted from Nov 1, which is Nov 22, not 23.
  EXPECT_EQ(*st.finish, D("2026-11-22"));
  // Halves go to the even neighbour.
  EXPECT_EQ((Fraction{5, 2}).rounded(), 2);
  EXPECT_EQ((Fraction{7, 2}).rounded(), 4);
  EXPECT_EQ((Fraction{-5, 2}).rounded(), -2);
}

TEST(ChallengeStatsFigures, Streaks) {
  ChallengeStatsToday today("2026-11-04");
  Json c = november();
  c["rest_weekdays"] = Json::array({0});  // Mondays: Nov 2
  std::vector<DayRecord> days = deltas(c, {300, 0, 500, 0});
  // Only Nov 1 and Nov 3 have words, so a streak of 2 means neither the zero on the Monday rest
  // day nor the zero logged today breaks the run.
  EXPECT_EQ(challenge_stats(days, c).streak, 2);

  ChallengeStatsToday later("2026-11-05");
  std::vector<DayRecord> w = deltas(november(), {900, 100, 100});
  w[1].written = 300;
  w[2].written = 450;
  // The fourth argument is a daily minimum, compared with each day's written figure. At 400, only
  // the last day's 450 qualifies, which gives a streak of 1.
  EXPECT_EQ(challenge_stats(w, november(), std::nullopt, 400).streak, 1);
  EXPECT_EQ(challenge_stats(w, november(), std::nullopt, 250).streak, 3);
  EXPECT_EQ(challenge_stats(w, november(), std::nullopt, 300).streak, 3);  // exactly the minimum counts
  EXPECT_EQ(challenge_stats(w, november()).streak, 3);
  // written_total adds only the days that carry a written figure: 300 + 450 = 750. The first day
  // has none.
  EXPECT_EQ(*challenge_stats(w, november()).written_total, 750);
  EXPECT_EQ(*challenge_stats(w, november()).cut_total, 0);
}

TEST(ChallengeStatsFigures, EveryDayOffStillDividesByTheDays) {
  ChallengeStatsToday today("2026-11-02");
  Json c = november();
  c["rest_weekdays"] = {0, 1, 2, 3, 4, 5, 6};
  // With every weekday a rest day, work_days stays at 30 and the goal is still spread over the
  // calendar days, not divided by zero writing days. needed is then empty.
  ChallengeStats st = challenge_stats(deltas(c, {100, 100}), c);
  EXPECT_EQ(st.work_days, 30);
  EXPECT_EQ(st.daily_goal, 1667);
  EXPECT_FALSE(st.needed);
}

TEST(ChallengeStatsFigures, EndBeforeStartDividesByNothing) {
  ChallengeStatsToday today("2026-11-02");
  Json c = november();
  c["end"] = "2026-10-01";
  // When the end comes before the start, there are zero days, so the daily goal, the pace and the
  // outlook window all come out as 0.
  ChallengeStats st = challenge_stats({}, c);
  EXPECT_EQ(st.total_days, 0);
  EXPECT_EQ(st.daily_goal, 0);
  EXPECT_EQ(st.pace, 0);
  Outlook o = challenge_outlook({}, c, std::nullopt, st);
  EXPECT_EQ(o.window, 0);
}

TEST(ChallengeOutlookFigures, CatchUpPlans) {
  // Behind by 1,000 with 10 writing days left and a daily goal of 1,667.
  ChallengeStatsToday today("2026-11-21");
  Json c = november();
  ChallengeStats st;
  st.pace = 20000;
  st.net = 19000;
  st.daily_goal = 1667;
  st.work_days_left = 10;
  Outlook o = challenge_outlook({}, c, std::nullopt, st);
  ASSERT_EQ(o.catchup.size(), 3u);
  // Each plan adds the shortfall spread over its days to the daily goal, rounded up. Over 3 days:
  // 1,667 + 334 = 2,001. Over 7: 1,667 + 143 = 1,810. Over all 10: 1,667 + 100 = 1,767. Three days
  // counted from Nov 21 end on Nov 23.
  EXPECT_EQ(o.catchup[0].days, 3);
  EXPECT_EQ(o.catchup[0].per_day, 2001);
  EXPECT_EQ(o.catchup[0].back_on_pace, D("2026-11-23"));
  EXPECT_EQ(o.catchup[1].days, 7);
  EXPECT_EQ(o.catchup[1].per_day, 1810);
  EXPECT_EQ(o.catchup[2].days, 10);
  EXPECT_EQ(o.catchup[2].per_day, 1767);
  // With 5 days left, the 7-day plan drops out and the last plan covers the 5 remaining days. With
  // 2 days left, only one plan is offered.
  st.work_days_left = 5;
  o = challenge_outlook({}, c, std::nullopt, st);
  ASSERT_EQ(o.catchup.size(), 2u);
  EXPECT_EQ(o.catchup[1].days, 5);
  st.work_days_left = 2;
  EXPECT_EQ(challenge_outlook({}, c, std::nullopt, st).catchup.size(), 1u);
}

TEST(ChallengeOutlookFigures, TrailingWindowSpansWritingDays) {
  // Ten finished days with weekends off: the window is the last seven
  // writing days and the weekend days among them; it divides by 7.
  ChallengeStatsToday today("2026-11-13");
  Json c = november();
  c["start"] = "2026-11-02";
  c["rest_weekdays"] = {5, 6};
  std::vector<DayRecord> days;
  long long net = 0;
  for (int i = 0; i < 12; ++i) {  // Nov 2 .. Nov 13, today last
    DayRecord d;
    d.n = i + 1;
    d.date = D("2026-11-02") + i;
    d.rest = is_rest(d.date, c);
    d.delta = d.rest ? 0 : 1000 + i;
    net += d.delta;
    d.net = net;
    d.logged = true;
    days.push_back(d);
  }
  ChallengeStats st = challenge_stats(days, c);
  Outlook o = challenge_outlook(days, c, std::nullopt, st);
  EXPECT_EQ(o.window, 7);
  // Finished: Nov 2..12; writing days Nov 2-6, 9-12; the last seven start Nov 4.
  long long before = days[1].net;  // Nov 3
  long long last = days[10].net;   // Nov 12
  ASSERT_TRUE(o.trail_avg);
  // Cross-multiplying checks that trail_avg equals (net on Nov 12 − net on Nov 3) / 7, without
  // reducing the fraction.
  EXPECT_EQ(o.trail_avg->num * 7, (last - before) * o.trail_avg->den);
}

TEST(ChallengeOutlookFigures, OnlyTodayCountsAsTheFinishedDay) {
  ChallengeStatsToday today("2026-11-01");
  Json c = november();
  std::vector<DayRecord> days = deltas(c, {1400});
  ChallengeStats st = challenge_stats(days, c);
  Outlook o = challenge_outlook(days, c, std::nullopt, st);
  // On the first day, today itself is the only finished day, so the window is 1 and the trailing
  // average is that day's 1,400.
  EXPECT_EQ(o.window, 1);
  EXPECT_EQ(o.trail_avg->rounded(), 1400);
  // ceil(48,600 / 1,400) = 35 writing days from Nov 2.
  EXPECT_EQ(*o.trail_finish, D("2026-12-06"));
}

TEST(ChallengeOutlookFigures, Milestones) {
  // From 30,000 up the step is 10,000, and from 10,000 it is 5,000. Below that it is a quarter of
  // the goal rounded down, as 9,999 gives 2,499, though a goal of 3 still gets a step of 1.
  EXPECT_EQ(milestone_step(50000), 10000);
  EXPECT_EQ(milestone_step(30000), 10000);
  EXPECT_EQ(milestone_step(29999), 5000);
  EXPECT_EQ(milestone_step(10000), 5000);
  EXPECT_EQ(milestone_step(9999), 2499);
  EXPECT_EQ(milestone_step(3), 1);
  ChallengeStatsToday today("2026-11-04");
  Json c = november();
  c["goal"] = 35000;
  std::vector<DayRecord> days = deltas(c, {6000, 5000, 1000, 500});
  ChallengeStats st = challenge_stats(days, c);
  Outlook o = challenge_outlook(days, c, std::nullopt, st);
  // A 35,000 goal with a 10,000 step gives marks at 10,000, 20,000 and 30,000, plus the goal
  // itself. The net reaches 11,000 on Nov 2, which is when the 10,000 mark counts as reached.
  ASSERT_EQ(o.milestones.size(), 4u);
  EXPECT_EQ(o.milestones[0].at, 10000);
  EXPECT_EQ(*o.milestones[0].reached, D("2026-11-02"));
  EXPECT_EQ(o.milestones[3].at, 35000);
  EXPECT_FALSE(o.milestones[1].reached);
  // Finished days Nov 1-3, net 12,000, trail 4,000/day: 20,000 is 2 days after Nov 3.
  EXPECT_EQ(*o.milestones[1].eta, D("2026-11-05"));
  // A goal in the billions does not fill the memory with marks.
  c["goal"] = 9000000000000LL;
  EXPECT_LE(challenge_outlook(days, c, std::nullopt, challenge_stats(days, c)).milestones.size(), 1001u);
}

// Builds a row with only its file name and word count set.
ChapterRow row(const char* file, long long words) {
  ChapterRow r;
  r.file = file;
  r.words = words;
  return r;
}

TEST(ChallengeChapterChanges, AgainstTheLatestSnapshotOrTheBaseline) {
  ChallengeStatsToday today("2026-11-11");
  std::vector<ChapterRow> rows;
  const char* names[] = {"a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "g.md", "h.md"};
  Json before = Json::object();
  for (int i = 0; i < 8; ++i) {
    before[names[i]] = 1000;
    // Against 1,000 each in the earlier snapshot, a through g change by +100, −200, +300, −400,
    // +500, −600 and +700. h is unchanged and is left out, which leaves 7 items ordered by the
    // size of the change.
    rows.push_back(row(names[i], 1000 + (i == 7 ? 0 : (i % 2 ? -1 : 1) * (100 * (i + 1)))));
  }
  History hist = {{{"date", "2026-11-10"}, {"total", 8000}, {"chapters", before}},
                  {{"date", "2026-11-11"}, {"total", 1}, {"chapters", {{"a.md", 1}}}}};
  std::optional<ChapterChanges> ch = chapter_changes(rows, hist, std::nullopt);
  ASSERT_TRUE(ch);
  // The entry dated today, Nov 11, is passed over, and the label names the Nov 10 snapshot.
  EXPECT_EQ(ch->label, "Nov 10 snapshot");
  ASSERT_EQ(ch->items.size(), 7u);
  EXPECT_EQ(ch->items[0], std::make_pair(std::string("g.md"), 700LL));
  EXPECT_EQ(ch->items[1], std::make_pair(std::string("f.md"), -600LL));
  EXPECT_EQ(ch->items[6], std::make_pair(std::string("a.md"), 100LL));

  // Ties keep file-name order; the starting line serves without a snapshot.
  std::optional<ChapterChanges> base =
      chapter_changes({row("b.md", 50), row("a.md", 150)}, {}, Json{{"a.md", 100}, {"b.md", 100}});
  ASSERT_TRUE(base);
  EXPECT_EQ(base->label, "baseline");
  ASSERT_EQ(base->items.size(), 2u);
  // a.md +50 and b.md −50 are the same size, so they come out in file-name order even though b.md
  // was passed first. An empty starting line with no snapshot gives no result at all.
  EXPECT_EQ(base->items[0].first, "a.md");
  EXPECT_EQ(base->items[1].first, "b.md");
  EXPECT_FALSE(chapter_changes({row("a.md", 1)}, {}, Json::object()));
}

TEST(ChallengeStaleTotals, OlderCountingRules) {
  ChallengeStatsToday today("2026-11-05");
  Json c = november();
  History hist = {{{"date", "2026-10-20"}}, {{"date", "2026-10-30"}, {"counter", 1}},
                  {{"date", "2026-11-01"}, {"counter", 2}}, {{"date", "2026-11-02"}},
                  {{"date", "2026-11-09"}, {"counter", 1}}};
  // Stale entries here are Oct 30, whose counter is 1, and Nov 2, which has no counter. Oct 20,
  // Nov 1 with counter 2, and Nov 9 after today are not listed.
  EXPECT_EQ(stale_counter_dates(c, hist), (std::vector<std::string>{"2026-10-30", "2026-11-02"}));
  c["baseline"] = 100;
  History later = {{{"date", "2026-11-02"}, {"counter", 1}}};
  // A stored baseline counts as stale too, and is listed first as "baseline", until the
  // challenge's own counter is 2.
  EXPECT_EQ(stale_counter_dates(c, later), (std::vector<std::string>{"baseline", "2026-11-02"}));
  c["counter"] = 2;
  EXPECT_EQ(stale_counter_dates(c, later), (std::vector<std::string>{"2026-11-02"}));
}

TEST(ChallengeAnchorBaseline, FirstMeasuredDayAndChapters) {
  ChallengeStatsToday today("2026-11-15");
  // There is no result without a challenge, or without a baseline in it. Otherwise first_day comes
  // from baseline_date and the chapters are copied, with null kept as null.
  EXPECT_FALSE(anchor_baseline(std::nullopt, {}));
  Json c = november();
  EXPECT_FALSE(anchor_baseline(c, {}));
  c["baseline"] = 300;
  c["baseline_date"] = "2026-11-10";
  c["baseline_chapters"] = {{"a.md", 300}};
  std::optional<ActivityBaseline> b = anchor_baseline(c, {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->first_day, D("2026-11-10"));
  EXPECT_EQ(b->chapters, Json({{"a.md", 300}}));
  c["baseline_chapters"] = nullptr;
  EXPECT_TRUE(anchor_baseline(c, {})->chapters.is_null());
}

}  // namespace
}  // namespace tallyleaf
