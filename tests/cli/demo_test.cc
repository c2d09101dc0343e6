// The demo report: its data against the table of snapshots worked out by
// hand, and the whole printout as of day 11.
#include "cli/demo.h"

#include <sstream>

#include <gtest/gtest.h>

#include "engine/data_files.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf::cli {
namespace {

using DemoTodayGuard = testing::ScopedToday;

// Checks demo_data() against the hand-worked table: ten history snapshots, the six live chapter
// rows and the challenge record that the printed report is drawn from.
TEST(DemoReportData, SnapshotsMatchTheWorkedTable) {
  DemoData demo = demo_data();
  // Chapters in the order piano, labors, kin, barbers-chair, liberty, other.
  struct Want {
    const char* date;
    long long total;
    long long chapters[6];
  };
  // 2026-11-06 is left out on purpose; the report prints day 6 as "no snapshot" and folds it into
  // day 7. Each total is the sum of its chapters; for Oct 31, 20503+9539+1314+92+146+154077 =
  // 185671, the baseline the report shows.
  const Want want[] = {
      {"2026-10-31", 185671, {20503, 9539, 1314, 92, 146, 154077}},
      {"2026-11-01", 187805, {20503, 9539, 1314, 1585, 787, 154077}},
      {"2026-11-02", 189655, {20503, 9539, 1869, 1585, 2082, 154077}},
      {"2026-11-03", 192065, {21226, 9539, 3556, 1585, 2082, 154077}},
      {"2026-11-04", 193685, {22360, 9539, 3556, 2071, 2082, 154077}},
      {"2026-11-05", 193305, {22360, 9159, 3556, 2071, 2082, 154077}},
      {"2026-11-07", 196410, {23292, 9159, 5729, 2071, 2082, 154077}},
      {"2026-11-08", 197912, {24343, 9159, 5729, 2522, 2082, 154077}},
      {"2026-11-09", 197500, {24343, 8747, 5729, 2522, 2082, 154077}},
      {"2026-11-10", 199480, {24343, 8747, 6323, 2522, 3468, 154077}},
  };
  // The loop below compares keys by position, so items() must yield the chapter keys in exactly
  // this order, "(other chapters)" last.
  const char* names[] = {"chap07-piano.md", "chap09-labors.md", "chap11-kin.md", "chap14-barbers-chair.md",
                         "chap25-liberty.md", "(other chapters)"};
  // ASSERT rather than EXPECT, so a short history stops the test before want[i] is read past the
  // end of demo.history.
  ASSERT_EQ(demo.history.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const Json& s = demo.history[i];
    EXPECT_EQ(s["date"], want[i].date);
    // Streaming the date names the failing snapshot in the message.
    EXPECT_EQ(s["total"], want[i].total) << want[i].date;
    EXPECT_EQ(s["counter"], COUNTER_VERSION);
    // Guards names[k] and want[i].chapters[k], which hold six entries each.
    ASSERT_EQ(s["chapters"].size(), 6u);
    size_t k = 0;
    for (auto& [file, words] : s["chapters"].items()) {
      EXPECT_EQ(file, names[k]);
      EXPECT_EQ(words, want[i].chapters[k]) << want[i].date << " " << file;
      ++k;
    }
  }
  // The live counts sum to 200683, which is 1,203 more than the Nov 10 total of 199480: the
  // report's "today (live)" figure. Against Nov 10, kin gains 7743-6323 = 1420, labors loses
  // 8747-8220 = 527 and barbers-chair gains 310, the three chapter changes the report lists.
  const long long live[] = {24343, 8220, 7743, 2832, 3468, 154077};
  ASSERT_EQ(demo.rows.size(), 6u);
  long long total = 0;
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(demo.rows[k].file, names[k]);
    // In the demo each row's title is its file name.
    EXPECT_EQ(demo.rows[k].title, names[k]);
    EXPECT_EQ(demo.rows[k].words, live[k]);
    total += demo.rows[k].words;
  }
  EXPECT_EQ(total, 200683);
  EXPECT_EQ(demo.challenge["start"], "2026-11-01");
  EXPECT_EQ(demo.challenge["end"], "2026-11-30");
  EXPECT_EQ(demo.challenge["goal"], 50000);
  EXPECT_EQ(demo.challenge["counter"], COUNTER_VERSION);
  // The baseline is left null. The expected report still shows 185,671, taken from the Oct 31
  // snapshot.
  EXPECT_TRUE(demo.challenge["baseline"].is_null());
}

// Every figure below was worked out by hand from the snapshots: per 167
// (1,667 / 10), pace 50,000 x day / 30, the live day +1,203.
const char* const kDemoReport =
    "\n"
    "[DEMO DATA - sample report for day 11; nothing is read or saved]\n"
    "\n"
    "=== November Challenge 2026: Daily Word Count ===\n"
    "Goal: 50,000 net new words   Nov 1 - Nov 30 (30 days)   Baseline: 185,671 (snapshot Oct 31)\n"
    "\n"
    "Day  Date        Net words   Running  Pace target   vs pace  Daily\n"
    "----------------------------------------------------------------------------------------\n"
    "  1  Sun Nov 1      +2,134     2,134        1,667      +467  #############\n"
    "  2  Mon Nov 2      +1,850     3,984        3,333      +651  ###########\n"
    "  3  Tue Nov 3      +2,410     6,394        5,000    +1,394  ##############\n"
    "  4  Wed Nov 4      +1,620     8,014        6,667    +1,347  ##########\n"
    "  5  Thu Nov 5        -380     7,634        8,333      -699  <<\n"
    "  6  Fri Nov 6           0     7,634       10,000    -2,366                        no snapshot\n"
    "  7  Sat Nov 7      +3,105    10,739       11,667      -928  ###################   incl. 1 unlogged day\n"
    "  8  Sun Nov 8      +1,502    12,241       13,333    -1,092  #########\n"
    "  9  Mon Nov 9        -412    11,829       15,000    -3,171  <<\n"
    " 10  Tue Nov 10     +1,980    13,809       16,667    -2,858  ############\n"
    " 11  Wed Nov 11     +1,203    15,012       18,333    -3,321  #######               today (live)\n"
    "----------------------------------------------------------------------------------------\n"
    "  # = ~167 words written    < = net words removed\n"
    "\n"
    "Today so far     : +1,203 words   (daily target 1,667)\n"
    "Net total        : 15,012 of 50,000\n"
    "Progress         : [#########---------------------]  30.0%\n"
    "Pace check       : 3,321 words behind pace (18,333 expected by end of Nov 11)\n"
    "Days left        : 20 (including today)\n"
    "Needed per day   : 1,749 words to finish on time\n"
    "Average so far   : +1,365 words/day over 11 day(s)\n"
    "Projected finish : Dec 7 (after the deadline) at your average pace\n"
    "Projected total  : 40,942 net words by Nov 30\n"
    "Best day         : Nov 7 (+3,105)\n"
    "Lowest day       : Nov 9 (-412)\n"
    "Last 7 days      : +1,059 words/day, finishing Dec 15 (after the deadline)\n"
    "Catch-up plan    : write 2,774/day for 3 days to be back on pace by Nov 13\n"
    "Catch-up plan    : write 2,142/day for 7 days to be back on pace by Nov 17\n"
    "Next milestone   : 20,000 net words (4,988 to go, about Nov 16 at your recent pace)\n"
    "Writing streak   : 2 days in a row\n"
    "\n"
    "Changes by chapter (vs. Nov 10 snapshot):\n"
    "  chap11-kin.md              +1,420\n"
    "  chap09-labors.md             -527\n"
    "  chap14-barbers-chair.md      +310\n"
    "\n";

// Compares the whole printout with kDemoReport. For example, day 11's pace is 50,000 x 11 / 30 =
// 18,333.3, shown as 18,333, and 15,012 - 18,333 gives -3,321.
TEST(DemoReportPrint, WholeReportAsOfDayEleven) {
  DemoTodayGuard guard;
  // The date set here is overridden; the check below shows print_demo leaves TODAY() at Nov 11.
  set_TODAY(*parse_date("2026-12-01"));  // whatever the writing day was, the demo is day 11
  std::ostringstream out;
  print_demo(out);
  EXPECT_EQ(out.str(), kDemoReport);
  EXPECT_EQ(TODAY(), *parse_date("2026-11-11"));
  // A second run must give identical text, so the TODAY change made by the first run does not
  // alter the next one.
  std::ostringstream again;
  print_demo(again);
  EXPECT_EQ(again.str(), out.str());
}

}  // namespace
}  // namespace tallyleaf::cli
