// The challenge file, the starting line and anchor, the calendar, the pace,
// the day records and the display helpers.
#include "engine/challenge.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/data_files.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf {
namespace {

namespace fs = std::filesystem;

// parse_date's result is used without a check, so only valid ISO literals are passed.
Date D(const char* iso) { return *parse_date(iso); }

// A fresh folder removed with everything in it at the end of the test.
class ChallengeTempDir {
 public:
  ChallengeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tl-challenge-XXXXXX").string();
    // mkdtemp creates a new folder and fills in the trailing XXXXXX of the buffer it is given,
    // which is why tmpl is a mutable string.
    path_ = mkdtemp(tmpl.data());
  }
  ~ChallengeTempDir() {
    // The error_code overload keeps a failed removal from throwing inside the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using ChallengeToday = testing::ScopedToday;

// No goal is set, so tests built on this helper use the default goal.
Json november(const char* year = "2026") {
  Json c = default_challenge();
  c["start"] = std::string(year) + "-11-01";
  c["end"] = std::string(year) + "-11-30";
  return c;
}

Snapshot snap(const char* date, long long total, Json chapters = Json()) {
  // Counter 2 is the figure that the stale-totals test does not list. The chapters key is added
  // only when chapters are given.
  Snapshot s = {{"date", date}, {"total", total}, {"counter", 2}};
  if (!chapters.is_null()) s["chapters"] = chapters;
  return s;
}

TEST(ChallengeModel, DisplayHelpers) {
  EXPECT_EQ(fmt_d(D("2026-11-01")), "Nov 1");
  // Nov 1, 2026 is a Sunday. sgn marks positive numbers with "+", groups thousands with commas,
  // and prints zero bare.
  EXPECT_EQ(fmt_day(D("2026-11-01")), "Sun Nov 1");
  EXPECT_EQ(fmt_day(D("2026-12-15")), "Tue Dec 15");
  EXPECT_EQ(sgn(0), "0");
  EXPECT_EQ(sgn(1234), "+1,234");
  EXPECT_EQ(sgn(-380), "-380");
}

TEST(ChallengeModel, DefaultFollowsTheWritingDay) {
  {
    // Once November has ended, on Dec 5, the default challenge moves to next year's November. On
    // Nov 30 it is still this year's.
    ChallengeToday today("2026-12-05");
    Json c = default_challenge();
    EXPECT_EQ(c["start"], "2027-11-01");
    EXPECT_EQ(c["end"], "2027-11-30");
  }
  {
    ChallengeToday today("2026-11-30");
    Json c = default_challenge();
    EXPECT_EQ(c["start"], "2026-11-01");
    EXPECT_EQ(c["goal"], 50000);
    EXPECT_EQ(c["name"], "November Challenge");
    EXPECT_TRUE(c["baseline"].is_null());
    EXPECT_EQ(c["manual"], Json::object());
  }
}

TEST(ChallengeModel, FileLaysKeysOverDefaultsAndKeepsUnknownOnes) {
  ChallengeTempDir dir;
  EXPECT_FALSE(load_challenge(dir.path()));
  // Keys in the file replace the defaults, keys it lacks take the default values, and an unknown
  // key such as "theme" is kept. Saving and loading again gives an equal record.
  std::ofstream(dir.path() / CHALLENGE_FILE)
      << R"({"name": "Spring", "start": "2026-03-01", "end": "2026-03-31", "goal": 30000, "theme": "sea"})";
  std::optional<Json> c = load_challenge(dir.path());
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)["name"], "Spring");
  EXPECT_EQ((*c)["goal"], 30000);
  EXPECT_EQ((*c)["rest_weekdays"], Json::array());
  EXPECT_EQ((*c)["manual"], Json::object());
  EXPECT_TRUE((*c)["baseline"].is_null());
  EXPECT_EQ((*c)["theme"], "sea");
  save_challenge(dir.path(), *c);
  std::optional<Json> again = load_challenge(dir.path());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *c);
}

TEST(ChallengeModel, UnreadableFileIsWarnedAboutAndLeftAlone) {
  ChallengeTempDir dir;
  fs::path file = dir.path() / CHALLENGE_FILE;
  // Truncated JSON loads as nothing and prints exactly one warning line. A file that parses but is
  // not an object, like "[]", still counts as unreadable; only a missing file does not.
  std::ofstream(file) << "[1, 2";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_challenge(dir.path()));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: " + file.string() + " is unreadable; ignoring it.\n");
  EXPECT_TRUE(challenge_file_unreadable(dir.path()));
  std::ofstream(file, std::ios::trunc) << "[]";
  EXPECT_TRUE(challenge_file_unreadable(dir.path()));
  fs::remove(file);
  EXPECT_FALSE(challenge_file_unreadable(dir.path()));
}

TEST(ChallengeModel, SaveFailureIsOnlyWarned) {
  ChallengeTempDir dir;
  ::testing::internal::CaptureStderr();
  // Saving into a folder that does not exist only prints a warning, and the test goes on.
  save_challenge(dir.path() / "missing-folder", november());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Warning: could not save challenge settings: ", 0), 0u) << err;
}

TEST(ChallengeModel, ExclusionsComeOffTheStoredBaseline) {
  Json c = november();
  c["baseline"] = 10000;
  c["baseline_chapters"] = {{"a.md", 6000}, {"b.md", 4000}};
  // Excluding b.md takes its 4,000 off the 10,000 baseline and removes its chapter entry. A name
  // not in the chapters leaves the record equal, and no challenge gives no result.
  Json e = effective_challenge(c, {"b.md"});
  EXPECT_EQ(e["baseline"], 6000);
  EXPECT_EQ(e["baseline_chapters"], Json({{"a.md", 6000}}));
  EXPECT_EQ(c["baseline"], 10000);  // the given record is unchanged
  EXPECT_EQ(effective_challenge(c, {"z.md"}), c);
  EXPECT_FALSE(effective_challenge(std::optional<Json>(), {"b.md"}));
}

TEST(ChallengeModel, StartingLineSources) {
  Json c = november();
  EXPECT_FALSE(resolve_baseline(c, {}));
  c["baseline"] = 1200;
  auto b = resolve_baseline(c, {});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->words, 1200);
  EXPECT_EQ(b->source, "set at setup");
  EXPECT_FALSE(b->chapters);
  c["baseline_set"] = "Nov 5";
  EXPECT_EQ(resolve_baseline(c, {})->source, "set Nov 5");

  // The last snapshot before the start, Oct 31, wins over both the older one and the stored 1,200,
  // and it brings its chapters with it. The Nov 2 snapshot comes after the start and is not used.
  History hist = {snap("2026-10-20", 900), snap("2026-10-31", 1000, {{"a.md", 1000}}), snap("2026-11-02", 5000)};
  b = resolve_baseline(c, hist);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->words, 1000);
  EXPECT_EQ(b->source, "snapshot Oct 31");
  ASSERT_TRUE(b->chapters);
  EXPECT_EQ((*b->chapters)["a.md"], 1000);
}

TEST(ChallengeModel, AnchorFollowsTheDayTheBaselineWasTaken) {
  ChallengeToday today("2026-11-15");
  Json c = november();
  c["baseline"] = 5000;
  // Without a baseline_date, the anchor is the start. A date is clamped between the start and
  // today, and today is itself capped by the end, so both Nov 20 and a 2027 date give Nov 15.
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-01"));
  c["baseline_date"] = "2026-11-10";
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-10"));
  // A snapshot before the start brings the anchor back to the start.
  EXPECT_EQ(baseline_anchor(c, {snap("2026-10-31", 4000)}), D("2026-11-01"));
  // Never later than today (or the start) nor the end.
  c["baseline_date"] = "2026-11-20";
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-15"));
  c["baseline_date"] = "2027-01-01";
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-15"));

  // Without a stored date the label "Nov 10" is read back, with chapters known.
  c["baseline_date"] = nullptr;
  c["baseline_set"] = "Nov 10";
  // A label without stored chapters is not read back as a date, so the anchor falls back to the
  // start.
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-01"));  // no chapters: unknown
  c["baseline_chapters"] = {{"a.md", 5000}};
  EXPECT_EQ(stored_baseline_day(c), D("2026-11-10"));
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-10"));
}

TEST(ChallengeModel, StoredBaselineDayFromTheLabel) {
  struct Case {
    const char* start;
    const char* label;
    std::optional<const char*> want;
  };
  // A label is read in the start's year. A month earlier than the start's, a Feb 29 that does not
  // exist in that year, a month without a day, and an unknown month all give no date.
  const Case cases[] = {
      {"2026-11-01", "Nov 5", "2026-11-05"},  {"2026-11-01", "Oct 5", std::nullopt},
      {"2026-11-01", "Nov 1", "2026-11-01"},  {"2026-11-01", "Feb 29", std::nullopt},
      {"2027-11-01", "Feb 29", std::nullopt}, {"2026-11-01", "Nov", std::nullopt},
      {"2026-11-01", "Foo 3", std::nullopt},
  };
  for (const Case& k : cases) {
    Json c = november();
    c["start"] = k.start;
    c["baseline_set"] = k.label;
    c["baseline_chapters"] = {{"a.md", 1}};
    std::optional<Date> got = stored_baseline_day(c);
    if (k.want) {
      ASSERT_TRUE(got) << k.label;
      EXPECT_EQ(got->iso(), *k.want) << k.label;
    } else {
      EXPECT_FALSE(got) << k.label << " gave " << (got ? got->iso() : "");
    }
  }
}

TEST(ChallengeModel, LabelBeforeTheStartIsNotNextYearsUnlessTheChallengeRunsIntoIt) {
  ChallengeToday today("2026-11-15");
  Json c = november();
  c["baseline"] = 5000;
  c["baseline_chapters"] = {{"a.md", 5000}};
  c["baseline_set"] = "Oct 31";  // the snapshot of the eve that set it is gone
  // Oct 31 comes before the Nov 1 start, and the challenge does not run into the next year, so the
  // label gives no date and the anchor is the start.
  EXPECT_FALSE(stored_baseline_day(c));
  EXPECT_EQ(baseline_anchor(c, {}), D("2026-11-01"));
  // A challenge over the new year reads a January label in the next year.
  c["start"] = "2026-12-01";
  c["end"] = "2027-01-31";
  c["baseline_set"] = "Jan 5";
  EXPECT_EQ(stored_baseline_day(c), D("2027-01-05"));
}

TEST(ChallengeCalendar, DaysOffAndWritingDays) {
  Json c = november();
  // Weekdays are numbered from 0 for Monday, so 5 and 6 are the weekend. is_rest also accepts a
  // date string, and one that does not parse is not a rest day.
  c["rest_weekdays"] = {5, 6};
  c["days_off"] = {"2026-11-11"};
  EXPECT_TRUE(is_rest(D("2026-11-07"), c));  // Saturday
  EXPECT_TRUE(is_rest("2026-11-08", c));     // Sunday
  EXPECT_TRUE(is_rest("2026-11-11", c));
  EXPECT_FALSE(is_rest("2026-11-10", c));
  EXPECT_FALSE(is_rest("not a date", c));

  struct Case {
    const char* a;
    const char* b;
    long long want;
  };
  // Both ends count. November 2026 has 21 weekdays, minus the 11th that leaves 20, and a span
  // whose end comes before its start counts 0.
  const Case cases[] = {
      {"2026-11-02", "2026-11-08", 5},  // one full week
      {"2026-11-09", "2026-11-15", 4},  // a week with the 11th off
      {"2026-11-01", "2026-11-30", 20},
      {"2026-11-10", "2026-11-10", 1},
      {"2026-11-09", "2026-11-11", 2},  // ending on the day off
      {"2026-11-10", "2026-11-09", 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(work_days_between(c, D(k.a), D(k.b)), k.want) << k.a << " " << k.b;
  }
  // The arithmetic count agrees with a plain walk over a long span.
  long long walked = 0;
  // The walk crosses two year ends, checking the day count against is_rest one day at a time.
  for (Date d = D("2025-01-03"); d <= D("2027-02-17"); d = d + 1) walked += is_rest(d, c) ? 0 : 1;
  EXPECT_EQ(work_days_between(c, D("2025-01-03"), D("2027-02-17")), walked);
}

TEST(ChallengeCalendar, NthWorkDay) {
  Json c = november();
  c["rest_weekdays"] = {5, 6};
  c["days_off"] = {"2026-11-11"};
  // The start counts as the first writing day if it is one, and n below 1 acts as 1. From Nov 9,
  // the third writing day skips the 11th and lands on the 12th.
  EXPECT_EQ(nth_work_day(c, D("2026-11-07"), 1), D("2026-11-09"));
  EXPECT_EQ(nth_work_day(c, D("2026-11-07"), 0), D("2026-11-09"));
  EXPECT_EQ(nth_work_day(c, D("2026-11-07"), -4), D("2026-11-09"));
  EXPECT_EQ(nth_work_day(c, D("2026-11-09"), 3), D("2026-11-12"));
  // Far ahead, past the last single day off, the result matches a walk.
  Date d = D("2026-11-02");
  long long count = 0;
  while (true) {
    if (!is_rest(d, c) && ++count == 500) break;
    d = d + 1;
  }
  EXPECT_EQ(nth_work_day(c, D("2026-11-02"), 500), d);

  Json all_off = november();
  all_off["rest_weekdays"] = {0, 1, 2, 3, 4, 5, 6};
  // When every day is a rest day, days are counted on the calendar, so the fifth day from Nov 1 is
  // Nov 5, and n of 0 returns the start itself.
  EXPECT_EQ(nth_work_day(all_off, D("2026-11-01"), 5), D("2026-11-05"));
  EXPECT_EQ(nth_work_day(all_off, D("2026-11-01"), 0), D("2026-11-01"));
}

TEST(ChallengeCalendar, StraightLinePace) {
  Json c = november();
  // The pace is the goal × the days elapsed, both ends included, / the total days, rounded. Nov 1
  // gives 1,667, Nov 3 gives 5,000, and any day after the end gives the full goal.
  EXPECT_EQ(pace_at(c, D("2026-11-01"), D("2026-11-01")), 1667);
  EXPECT_EQ(pace_at(c, D("2026-11-01"), D("2026-11-03")), 5000);
  EXPECT_EQ(pace_at(c, D("2026-11-01"), D("2026-12-20")), 50000);
  // 50,000 over 8 days: day 3 is 18,750 exactly; goal 5 over 2 days: 2.5 gives 2.
  Json short_one = november();
  short_one["end"] = "2026-11-08";
  EXPECT_EQ(pace_at(short_one, D("2026-11-01"), D("2026-11-03")), 18750);
  short_one["end"] = "2026-11-02";
  short_one["goal"] = 5;
  // 5 × 1 / 2 = 2.5 rounds to 2 and 7 × 1 / 2 = 3.5 rounds to 4, halves going to the even
  // neighbour. A backwards challenge gives 0.
  EXPECT_EQ(pace_at(short_one, D("2026-11-01"), D("2026-11-01")), 2);
  short_one["goal"] = 7;
  EXPECT_EQ(pace_at(short_one, D("2026-11-01"), D("2026-11-01")), 4);
  Json backwards = november();
  backwards["end"] = "2026-10-01";
  EXPECT_EQ(pace_at(backwards, D("2026-11-01"), D("2026-11-05")), 0);
}

TEST(ChallengeCalendar, CalendarReadOnceAgreesWithTheSingleQuestions) {
  Json weekends = november();
  weekends["rest_weekdays"] = {5, 6};
  weekends["days_off"] = {"2026-11-11", "2026-11-26", "2027-01-04"};
  Json all_off = november();
  all_off["rest_weekdays"] = {0, 1, 2, 3, 4, 5, 6};
  Json backwards = november();
  backwards["end"] = "2026-10-01";
  // A calendar read once must agree with the single-question functions for every pair of days
  // around the start. The cases include a day off outside the challenge, a week of rest days and a
  // backwards challenge.
  for (const Json& c : {november(), weekends, all_off, backwards}) {
    detail::ChallengeCalendar cal(c);
    for (Date a = D("2026-10-30"); a <= D("2026-11-05"); a = a + 1) {
      for (Date b = D("2026-10-29"); b <= D("2026-12-03"); b = b + 1) {
        EXPECT_EQ(cal.work_days(a, b), work_days_between(c, a, b)) << a.iso() << " " << b.iso();
        EXPECT_EQ(cal.pace_at(a, b), pace_at(c, a, b)) << a.iso() << " " << b.iso();
      }
      for (long long n : {-1LL, 0LL, 1LL, 5LL, 40LL, 900LL}) {
        EXPECT_EQ(cal.nth_work_day(a, n), nth_work_day(c, a, n)) << a.iso() << " " << n;
      }
    }
  }
}

TEST(ChallengeDays, ReadingsGapsAndHandLoggedWords) {
  ChallengeToday today("2026-11-06");
  Json c = november();
  c["manual"] = {{"2026-11-03", 500}};
  History hist = {snap("2026-10-31", 1000), snap("2026-11-01", 1800), snap("2026-11-05", 2600),
                  snap("2026-11-20", 99999)};
  ActivityByDay act = {{"2026-11-01", {900, 100, true}}, {"2026-11-05", {1000, 200, false}}};
  // The deltas are the readings less the 1,000 of Oct 31, plus hand-logged words. Nov 5's 2,600
  // gives 1,600 + 500 = 2,100, and today's live 3,000 gives 2,500. The Nov 20 snapshot comes after
  // today and is ignored.
  std::vector<DayRecord> days = build_days(c, hist, 3000, 1000, std::nullopt, &act);
  ASSERT_EQ(days.size(), 6u);
  // n, delta, net, logged, gap
  struct Want {
    long long delta, net;
    bool logged;
    long long gap;
  };
  // gap counts the days since the previous reading. Nov 5 follows three days without one, Nov 2 to
  // 4; Nov 3's hand-logged words are not a reading.
  const Want want[] = {{800, 800, true, 0}, {0, 800, false, 0},  {500, 1300, true, 0},
                       {0, 1300, false, 0}, {800, 2100, true, 3}, {400, 2500, true, 0}};
  for (size_t i = 0; i < days.size(); ++i) {
    EXPECT_EQ(days[i].n, static_cast<long long>(i + 1));
    EXPECT_EQ(days[i].delta, want[i].delta) << i;
    EXPECT_EQ(days[i].net, want[i].net) << i;
    EXPECT_EQ(days[i].logged, want[i].logged) << i;
    EXPECT_EQ(days[i].gap, want[i].gap) << i;
  }
  // written and tracked come from the activity figures. A hand-logged day uses its manual words as
  // written, with a cut of 0 and tracked false. A day with neither has no written figure.
  EXPECT_EQ(days[0].written, 900);
  EXPECT_EQ(days[0].tracked, true);
  EXPECT_EQ(days[2].manual, 500);
  EXPECT_EQ(days[2].written, 500);
  EXPECT_EQ(days[2].cut, 0);
  EXPECT_FALSE(days[2].tracked);
  EXPECT_FALSE(days[1].written);
  EXPECT_EQ(days[4].written, 1000);
  EXPECT_EQ(days[4].tracked, false);
  // The JSON form includes manual, written and cut only for a day that has them.
  EXPECT_EQ(day_to_json(days[2]),
            Json::parse(R"({"n":3,"date":"2026-11-03","delta":500,"net":1300,"logged":true,"gap":0,"rest":false,)"
                        R"("manual":500,"written":500,"cut":0})"));
}

TEST(ChallengeDays, AnchorNumbersTheDaysAndBeforeTheStartThereAreNone) {
  Json c = november();
  {
    ChallengeToday today("2026-11-12");
    // With an anchor of Nov 10 and today Nov 12, there are three days numbered from 1. The last
    // delta is the live 500 less 0.
    std::vector<DayRecord> days = build_days(c, {}, 500, 0, D("2026-11-10"), nullptr);
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0].n, 1);
    EXPECT_EQ(days[0].date, D("2026-11-10"));
    EXPECT_EQ(days[2].delta, 500);
  }
  {
    ChallengeToday today("2026-10-20");
    EXPECT_TRUE(build_days(c, {}, 500, 0, std::nullopt, nullptr).empty());
  }
  {
    // After the end the last day shown is the end, without a live reading.
    ChallengeToday today("2026-12-03");
    // After the end, the days stop at Nov 30 and the live 9,999 is ignored. The last net is the
    // Nov 30 snapshot's 700 less 100.
    std::vector<DayRecord> days = build_days(c, {snap("2026-11-30", 700)}, 9999, 100, std::nullopt, nullptr);
    ASSERT_EQ(days.size(), 30u);
    EXPECT_EQ(days.back().net, 600);
  }
}

}  // namespace
}  // namespace tallyleaf
