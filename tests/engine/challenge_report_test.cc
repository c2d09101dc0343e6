// The printed challenge report, line by line.
#include "engine/challenge_report.h"

#include <sstream>

#include <gtest/gtest.h>

#include "engine/data_files.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf {
namespace {

using ChallengeReportToday = testing::ScopedToday;

// Builds a Nov 1 to Nov 30 challenge on top of default_challenge with the given goal and counter
// 2. Snapshots from snap carry the same counter 2. StaleTotalsComeFirst shows that totals without
// a counter, or a baseline saved with counter 1, trigger the stale-totals warning.
Json november(long long goal = 50000) {
  Json c = default_challenge();
  c["start"] = "2026-11-01";
  c["end"] = "2026-11-30";
  c["goal"] = goal;
  c["counter"] = 2;
  return c;
}

ChapterRow row(const std::string& file, long long words) {
  ChapterRow r;
  r.file = file;
  r.title = file;
  r.words = words;
  return r;
}

// The chapters key is set only when a map is passed; the null default leaves it out entirely, so
// such a snapshot has no per-chapter counts to compare against.
Snapshot snap(const char* date, long long total, Json chapters = Json()) {
  Snapshot s = {{"date", date}, {"total", total}, {"counter", 2}};
  if (!chapters.is_null()) s["chapters"] = chapters;
  return s;
}

// Passes nullptr for the activity figures, so only TodayWithActivityFigures sees the "wrote/cut"
// part of the today line. The return value of challenge_report, whether a full report was printed,
// goes to printed when asked for.
std::string report(const Json& chal, const std::vector<ChapterRow>& rows, const History& hist,
                   std::optional<long long> streak_min = std::nullopt, bool* printed = nullptr) {
  std::ostringstream out;
  bool ok = challenge_report(chal, rows, hist, nullptr, streak_min, out);
  if (printed) *printed = ok;
  return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// rfind with position 0 can only match at the start, so this is a prefix test over each line of
// the output.
bool has_line_starting(const std::string& text, const std::string& prefix) {
  for (const std::string& l : lines_of(text)) {
    if (l.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Returns an empty string when no line matches, so an EXPECT_EQ against the wanted line fails with
// a readable diff rather than crashing.
std::string line_starting(const std::string& text, const std::string& prefix) {
  for (const std::string& l : lines_of(text)) {
    if (l.rfind(prefix, 0) == 0) return l;
  }
  return "";
}

// A null counter with no baseline set yields only the setup hint, and challenge_report returns
// false.
TEST(ChallengeReportPrint, WithoutAStartingLine) {
  ChallengeReportToday today("2026-11-05");
  Json c = november();
  c["counter"] = nullptr;
  bool printed = true;
  EXPECT_EQ(report(c, {row("a.md", 10)}, {}, std::nullopt, &printed),
            "\nNo baseline yet. Run the challenge setup (or pass --baseline N).\n\n");
  EXPECT_FALSE(printed);
}

TEST(ChallengeReportPrint, BeforeTheStart) {
  ChallengeReportToday today("2026-10-31");
  Json c = november();
  c["baseline"] = 1000;
  EXPECT_EQ(report(c, {row("a.md", 1000)}, {}),
            "\n"
            "=== November Challenge 2026: Daily Word Count ===\n"
            "Goal: 50,000 net new words   Nov 1 - Nov 30 (30 days)   Baseline: 1,000 (set at setup)\n"
            "\n"
            "The challenge starts Sun Nov 1 (1 day from now).\n"
            "Tip: save a snapshot on Oct 31; that total becomes your starting line.\n"
            "\n");
  // This second ScopedToday shadows the first for the rest of the test; from Oct 20 to Nov 1 is 12
  // days.
  ChallengeReportToday earlier("2026-10-20");
  EXPECT_TRUE(has_line_starting(report(c, {row("a.md", 1000)}, {}), "The challenge starts Sun Nov 1 (12 days from now)."));
}

TEST(ChallengeReportPrint, StaleTotalsComeFirst) {
  ChallengeReportToday today("2026-11-05");
  Json c = november();
  History hist;
  // These snapshots have no counter field. The warning lists the first four dates (Oct 31 to Nov
  // 3) and replaces the fifth with "...".
  for (const char* d : {"2026-10-31", "2026-11-01", "2026-11-02", "2026-11-03", "2026-11-04"}) {
    hist.push_back({{"date", d}, {"total", 1000}});
  }
  std::string out = report(c, {row("a.md", 1000)}, hist);
  EXPECT_EQ(out.substr(0, out.find("===")),
            "\n  ! Saved totals (Oct 31, Nov 1, Nov 2, Nov 3, ...) were counted before editorial notes were excluded, "
            "so comparisons that touch them may show a one-time drop.\n"
            "    Save a fresh snapshot (or redo the challenge setup) to reset.\n"
            "\n");
  Json b = november();
  b["baseline"] = 5;
  b["counter"] = 1;
  // A baseline with counter 1 is flagged as "(baseline)" even when the report only prints the
  // pre-start notice.
  ChallengeReportToday before_start("2026-10-20");  // printed even before the start
  out = report(b, {row("a.md", 1000)}, {});
  EXPECT_TRUE(has_line_starting(out, "  ! Saved totals (baseline) were counted")) << out;
}

// With the baseline taken on Nov 10, the nine days Nov 1 to Nov 9 are dropped, leaving 30 - 9 = 21
// days. Row numbering restarts at 1 on Nov 10.
TEST(ChallengeReportPrint, SkippedDaysBeforeTheBaseline) {
  ChallengeReportToday today("2026-11-12");
  Json c = november();
  c["baseline"] = 1000;
  c["baseline_date"] = "2026-11-10";
  c["baseline_set"] = "Nov 10";
  std::string out = report(c, {row("a.md", 1500)}, {});
  EXPECT_TRUE(has_line_starting(out,
                                "Counting from Nov 10, when the baseline was taken: the 9 earlier days can't be "
                                "measured. Pace and the daily target use 21 days (Nov 10 - Nov 30)."))
      << out;
  EXPECT_TRUE(has_line_starting(out, "Goal: 50,000 net new words   Nov 1 - Nov 30 (30 days)   Baseline: 1,000 (set Nov 10)"));
  EXPECT_TRUE(has_line_starting(out, "  1  Tue Nov 10")) << out;
}

// The expected column grows by 50,000 / 30 = 1,666.67 a day, rounded for display. Day 1 is 20,000
// - 10,000 = +10,000 against 1,667, so +8,333. Day 2 is 19,620 - 20,000 = -380, drawn as "<<". Nov
// 3 and 4 have no snapshot, so Nov 5's +80 is the whole change since Nov 2. Day 6 is today,
// measured from the live rows (19,700), so it shows 0.
TEST(ChallengeReportPrint, BarsAndNotes) {
  ChallengeReportToday today("2026-11-06");
  Json c = november();
  History hist = {snap("2026-10-31", 10000), snap("2026-11-01", 20000), snap("2026-11-02", 19620),
                  snap("2026-11-05", 19700)};
  std::string out = report(c, {row("a.md", 19700)}, hist);
  std::vector<std::string> l = lines_of(out);
  // Day 1: +10,000 at 167 a character would be 60: capped at 20.
  EXPECT_EQ(line_starting(out, "  1  "),
            "  1  Sun Nov 1     +10,000    10,000        1,667    +8,333  ####################");
  EXPECT_EQ(line_starting(out, "  2  "),
            "  2  Mon Nov 2        -380     9,620        3,333    +6,287  <<");
  EXPECT_EQ(line_starting(out, "  3  "),
            "  3  Tue Nov 3           0     9,620        5,000    +4,620                        no snapshot");
  EXPECT_EQ(line_starting(out, "  5  "),
            "  5  Thu Nov 5         +80     9,700        8,333    +1,367                        incl. 2 unlogged days");
  EXPECT_EQ(line_starting(out, "  6  "),
            "  6  Fri Nov 6           0     9,700       10,000      -300                        today (live)");
  // By Nov 6 the pace expects 6 × 1,666.67 = 10,000; the net of 9,700 is 300 behind.
  EXPECT_EQ(line_starting(out, "Pace check"), "Pace check       : 300 words behind pace (10,000 expected by end of Nov 6)");
  EXPECT_EQ(line_starting(out, "Writing streak"), "Writing streak   : 1 day in a row");
}

// With baseline 0 and no history, the live words are the net. The percentage rounds ties to even:
// 25 / 50,000 = 0.05% prints 0.0 and 75 / 50,000 = 0.15% prints 0.2. The 30-character bar fills
// 0.453 × 30 ≈ 14 marks for 45.3%, and stays full past 100%.
TEST(ChallengeReportPrint, ProgressPercentTiesGoToEven) {
  ChallengeReportToday today("2026-11-01");
  struct Case {
    long long net;
    const char* want;
  };
  const Case cases[] = {{25, "[------------------------------]   0.0%"},
                        {75, "[------------------------------]   0.2%"},
                        {22650, "[##############----------------]  45.3%"},
                        {60000, "[##############################] 120.0%"}};
  for (const Case& k : cases) {
    Json c = november();
    c["baseline"] = 0;
    std::string out = report(c, {row("a.md", k.net)}, {});
    EXPECT_EQ(line_starting(out, "Progress"), std::string("Progress         : ") + k.want) << k.net;
  }
}

// The Nov 10 snapshot of 11,000 over the Oct 31 baseline of 0 passes the 10,000 goal, so the
// report names Nov 10 and leaves out every forward-looking line. The streak minimum of 250 is
// echoed in the streak line.
TEST(ChallengeReportPrint, GoalReached) {
  ChallengeReportToday today("2026-11-20");
  Json c = november(10000);
  History hist = {snap("2026-10-31", 0), snap("2026-11-10", 11000)};
  std::string out = report(c, {row("a.md", 11500)}, hist, 250);
  EXPECT_EQ(line_starting(out, "Goal reached"), "Goal reached     : Tue Nov 10 - congratulations!");
  for (const char* gone : {"Days left", "Needed per day", "Projected", "Last ", "Catch-up", "Next milestone"}) {
    EXPECT_FALSE(has_line_starting(out, gone)) << gone;
  }
  EXPECT_EQ(line_starting(out, "Writing streak"), "Writing streak   : 1 day in a row (days with 250+ words written)");
}

// After the end, the final figure uses the Nov 30 snapshot (30,000), not the live 31,000, so it is
// 50,000 - 30,000 = 20,000 short. The average is 30,000 over 30 days.
TEST(ChallengeReportPrint, AfterTheEnd) {
  ChallengeReportToday today("2026-12-03");
  Json c = november();
  History hist = {snap("2026-10-31", 0, {{"a.md", 0}}), snap("2026-11-30", 30000, {{"a.md", 30000}})};
  std::string out = report(c, {row("a.md", 31000)}, hist);
  EXPECT_EQ(line_starting(out, "Final result"), "Final result     : 20,000 words short of the goal");
  for (const char* gone : {"Today so far", "Days left", "Projected", "Last ", "Next milestone", "Changes by", "No chapter"}) {
    EXPECT_FALSE(has_line_starting(out, gone)) << gone;
  }
  EXPECT_EQ(line_starting(out, "Average so far"), "Average so far   : +1,000 words/day over 30 day(s)");
}

// Seven chapters each start at 1,000 in the Nov 1 snapshot. The chapter listing shows six, and the
// seventh (+120) is folded into the "...and 1 more" line. The long name checks that the change
// column stays aligned.
TEST(ChallengeReportPrint, SevenChangedChapters) {
  ChallengeReportToday today("2026-11-02");
  Json c = november();
  Json before = Json::object();
  std::vector<ChapterRow> rows;
  const long long change[] = {900, -800, 700, 600, 500, 400, 120};
  for (int i = 0; i < 7; ++i) {
    std::string name = "chap0" + std::to_string(i + 1) + (i == 2 ? "-long-name.md" : ".md");
    before[name] = 1000;
    rows.push_back(row(name, 1000 + change[i]));
  }
  History hist = {snap("2026-11-01", 7000, before)};
  c["baseline"] = 7000;
  std::string out = report(c, rows, hist);
  std::string tail = out.substr(out.find("Changes by chapter"));
  EXPECT_EQ(tail,
            "Changes by chapter (vs. Nov 1 snapshot):\n"
            "  chap01.md                +900\n"
            "  chap02.md                -800\n"
            "  chap03-long-name.md      +700\n"
            "  chap04.md                +600\n"
            "  chap05.md                +500\n"
            "  chap06.md                +400\n"
            "  ...and 1 more (+120 combined)\n"
            "\n");
  // A chapter whose count equals its snapshot count gives the no-changes line instead of the
  // listing.
  rows = {row("chap01.md", 1000)};
  out = report(c, rows, {snap("2026-11-01", 1000, {{"chap01.md", 1000}})});
  EXPECT_TRUE(has_line_starting(out, "No chapter changes since the Nov 1 snapshot.")) << out;
}

TEST(ChallengeReportPrint, EndBeforeStartSaysSo) {
  ChallengeReportToday today("2026-11-05");
  Json c = november();
  c["end"] = "2026-10-15";
  c["baseline"] = 100;
  // An end before the start prints only the heading and this explanation, with no daily table.
  EXPECT_EQ(report(c, {row("a.md", 500)}, {}),
            "\n=== November Challenge 2026: Daily Word Count ===\n"
            "The end date (Oct 15 2026) is before the start date (Nov 1 2026), so there is nothing to count. Set the "
            "challenge up again with an end on or after the start.\n\n");
}

// Goals, manual entries, snapshots and rows near the long long limit, plus every weekday marked as
// rest. The test only requires the net total line to appear. A goal of 0 then shows a full bar at
// 100.0%.
TEST(ChallengeReportPrint, AbsurdFiguresFromAHandEditedFileDoNotOverflow) {
  ChallengeReportToday today("2026-11-05");
  Json c = november();
  c["goal"] = 9000000000000000000LL;
  c["manual"] = {{"2026-11-02", 9000000000000000000LL}, {"2026-11-03", -9000000000000000000LL}};
  c["rest_weekdays"] = {0, 1, 2, 3, 4, 5, 6};
  History hist = {snap("2026-10-31", -9000000000000000000LL, {{"a.md", -9000000000000000000LL}}),
                  snap("2026-11-01", 9000000000000000000LL, {{"a.md", 9000000000000000000LL}})};
  std::string out = report(c, {row("a.md", 9000000000000000000LL), row("b.md", 9000000000000000000LL)}, hist);
  EXPECT_TRUE(has_line_starting(out, "Net total        : ")) << out;
  c["goal"] = 0;
  out = report(c, {row("a.md", 5)}, hist);
  EXPECT_TRUE(has_line_starting(out, "Progress         : [##############################] 100.0%")) << out;
}

// The net for today is the live 1,850 minus the Nov 1 snapshot of 1,100, which gives +750. The
// "wrote 900, cut 150" part comes from the activity figures passed for Nov 2.
TEST(ChallengeReportPrint, TodayWithActivityFigures) {
  ChallengeReportToday today("2026-11-02");
  Json c = november();
  History hist = {snap("2026-10-31", 100), snap("2026-11-01", 1100)};
  ActivityByDay act = {{"2026-11-02", {900, 150, true}}};
  std::ostringstream out;
  challenge_report(c, {row("a.md", 1850)}, hist, &act, 250, out);
  EXPECT_EQ(line_starting(out.str(), "Today so far"),
            "Today so far     : +750 words   (daily target 1,667; wrote 900, cut 150)");
}

}  // namespace
}  // namespace tallyleaf
