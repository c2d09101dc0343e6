// Damaged data files: each table lists ways a file in the manuscript folder
// can be broken (cut short, emptied, wrong kinds of values, lists where
// records belong, numbers beyond any count, bytes that are not UTF-8, NUL
// bytes) and checks that the file is read as its owner says, that every
// report built from it still comes out, and that the next write keeps what
// it must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/app.h"
#include "cli/challenge_setup.h"
#include "cli/config.h"
#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/challenge_report.h"
#include "engine/challenge_stats.h"
#include "engine/chapters.h"
#include "engine/data_files.h"
#include "engine/history.h"
#include "engine/json_reader.h"
#include "support/history_scratch.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf {
namespace {

using history_testing::ScratchFolder;
using history_testing::slurp;
using history_testing::spill;

using TodayIs = testing::ScopedToday;

// A folder with two short chapters, the second excluded.
void write_chapters(const ScratchFolder& dir) {
  // The tests below expect 7 words from this file and 3 from chap02.md, so 10 when both are
  // counted.
  dir.write("chap01.md", "# One\n\nThe first chapter has seven words here.\n");
  dir.write("chap02.md", "Second chapter words.\n");
  // Excluding chap02.md makes counted_rows differ from all_rows: reports see only chap01.md, while
  // logging sees both files.
  spill(dir / PROJECT_FILE, R"({"excluded": ["chap02.md"]})");
}

std::vector<ChapterRow> all_rows(const ScratchFolder& dir) {
  // Includes excluded chapters. The log and checkpoint steps are handed these rows, which is why
  // today's logged total comes to 10.
  return gather(dir.path(), "chap*.md", false, /*include_excluded=*/true);
}

std::vector<ChapterRow> counted_rows(const ScratchFolder& dir) {
  // Leaves out the chapters the project file excludes. The reports and the daily run are given
  // these rows.
  return gather(dir.path(), "chap*.md", false, /*include_excluded=*/false);
}

// A map of `n` chapter files, every count `words` (a JSON number as text).
std::string many_chapters(int n, const std::string& words) {
  std::string map = "{";
  for (int i = 0; i < n; ++i) {
    if (i) map += ", ";
    // Odd indexes get a leading minus, so half the counts are negative. For example, n = 3 with
    // words "1e300" gives {"f0.md": 1e300, "f1.md": -1e300, "f2.md": 1e300}.
    map += "\"f" + std::to_string(i) + ".md\": " + (i % 2 ? "-" : "") + words;
  }
  return map + "}";
}

// A value nested 300,000 levels deep, lists or records: far deeper than any
// data file, and deep enough to exhaust the stack of a reader that follows
// nesting by recursion.
constexpr size_t kDeep = 300'000;
std::string nested(char open, const std::string& inner, char close) {
  // With '[' and an empty inner text this gives 300,000 nested empty lists. Some callers wrap the
  // result once more, which puts the innermost list one level deeper.
  return std::string(kDeep, open) + inner + std::string(kDeep, close);
}
std::string deep_records() {
  std::string s;
  // Each level costs six bytes to open and one to close, so 300,000 levels need 2,100,000 bytes,
  // and the extra 10 leaves room for the innermost 1. Reserving once keeps the loops from
  // reallocating as the text grows.
  s.reserve(kDeep * 7 + 10);
  for (size_t i = 0; i < kDeep; ++i) s += "{\"a\": ";
  s += "1";
  s.append(kDeep, '}');
  return s;
}

// A challenge of November 2026 with a stored starting line.
const char* kChallenge =
    R"({"name": "November Challenge", "start": "2026-11-01", "end": "2026-11-30", "goal": 50000,)"
    R"( "baseline": 0, "baseline_chapters": {"chap01.md": 0}, "baseline_set": "Nov 1",)"
    R"( "baseline_date": null, "counter": 2, "rest_weekdays": [6], "days_off": [], "manual": {}})";

// Every report the command line builds from the folder's data files, with
// output thrown away: none of them may fail, whatever the files hold.
void build_every_report(const ScratchFolder& dir) {
  // Every result is thrown away, because the test only cares that no call throws. Warnings from
  // the loads land in err and are never read.
  std::ostringstream out, err;
  const std::set<std::string> excluded = load_excluded(dir.path());
  const History stored = load_history(dir / HISTORY_FILE, err);
  // This is the history with the project file's exclusions applied. The raw stored list still
  // feeds the activity calls.
  const History hist = effective_history(stored, excluded);
  show_history(dir / HISTORY_FILE, out, err);
  history_rows(hist);
  // The first call has no live counts and feeds only the exports. The second call below adds live
  // counts, rules, today and the baseline for the challenge report.
  ActivityByDay exported = activity_by_day(dir.path(), stored, excluded);
  export_history(dir / "daily.csv", hist, &exported);
  export_history(dir / "daily.json", hist, &exported);

  std::vector<ChapterRow> rows = counted_rows(dir);
  Json live = Json::object();
  // Live counts are keyed by file name and built from the counted rows only.
  for (const ChapterRow& row : rows) live[row.file] = row.words;
  std::optional<Json> chal = load_challenge(dir.path());
  std::optional<Json> adjusted = effective_challenge(chal, excluded);
  std::optional<ActivityBaseline> baseline = anchor_baseline(adjusted, hist);
  ActivityByDay activity = activity_by_day(dir.path(), stored, excluded, live,
                                           activity_rules(Json::object()), TODAY(), baseline);
  // The challenge reports run only when `adjusted` holds a challenge.
  if (adjusted) {
    challenge_report(*adjusted, rows, hist, &activity, 250, out);
    std::optional<Baseline> line = resolve_baseline(*adjusted, hist);
    // The day-by-day figures and the change list need a resolved starting line; without one they
    // are skipped.
    if (line) {
      Date anchor = baseline_anchor(*adjusted, hist);
      std::vector<DayRecord> days = build_days(*adjusted, hist, 7, line->words, anchor, &activity);
      ChallengeStats st = challenge_stats(days, *adjusted, anchor, 250);
      stats_to_json(st);
      outlook_to_json(challenge_outlook(days, *adjusted, anchor, st));
      // chapter_changes may yield nothing, in which case no JSON is built.
      if (auto changes = chapter_changes(rows, hist, line->chapters)) changes_to_json(*changes);
    }
    // This runs for any challenge, whether or not a starting line resolved.
    stale_counter_dates(*adjusted, hist);
  }
}

// Files named "{name}.corrupt-..." beside `path`.
std::vector<std::filesystem::path> set_aside_copies(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> found;
  // Only the file's own folder is scanned, not its subfolders. The history file itself never
  // matches, because its name lacks the suffix.
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    // rfind from position 0 can only match at the start, so this is a starts-with test on the file
    // name.
    if (entry.path().filename().string().rfind(path.filename().string() + ".corrupt-", 0) == 0) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// ------------------------------------------------------------------------
// The snapshot history.

struct HistoryDamage {
  const char* name;    // what is wrong with the file
  std::string bytes;   // its content
  bool corrupt;        // read as a whole as damaged (warned about, set aside on the next log)
  size_t snapshots;    // otherwise: how many snapshots it yields
};

// Every corrupt row yields 0 snapshots. In a readable list, each record element is kept whatever
// its fields hold, while numbers, texts, lists and null are dropped. For example, the mixed list
// of six elements yields 2: the dated record and the empty one. The NUL-inside case passes a
// length so that the bytes after the NUL stay in the string.
std::vector<HistoryDamage> history_damage() {
  return {
      {"empty file", "", true, 0},
      {"NUL bytes", std::string(64, '\0'), true, 0},
      {"NUL byte inside", std::string("[{\"date\": \"2026-11-09\", \"total\": 5}\0]", 38), true, 0},
      {"cut short", R"([{"date": "2026-11-09", "total": 10, "chap)", true, 0},
      {"record where a list belongs", R"({"date": "2026-11-09", "total": 10})", true, 0},
      {"a bare number", "5", true, 0},
      {"invalid UTF-8", "[{\"date\": \"2026-11-09\", \"total\": 10, \"chapters\": {\"caf\xe9.md\": 10}}]",
       true, 0},
      {"number beyond any double", R"([{"date": "2026-11-09", "total": 1e400}])", true, 0},
      {"nested 300,000 deep", "[" + nested('[', "", ']') + "]", true, 0},
      {"a snapshot nested 300,000 deep",
       R"([{"date": "2026-11-09", "total": 7, "note": )" + deep_records() + "}]", true, 0},
      {"lists and texts where snapshots belong",
       R"([[1, 2], "x", null, 5, {"date": "2026-11-09", "total": 7}, {}])", false, 2},
      {"wrong kinds of values",
       R"([{"date": 20261108, "total": "12", "chapters": [1, 2]},)"
       R"( {"date": "2026-11-09", "total": {"a": 1}, "counter": "two", "source": 5, "saved_at": [],)"
       R"(  "chapters": {"chap01.md": "x", "chap02.md": [1], "c.md": null, "d.md": true, "e.md": {}}},)"
       R"( {"date": null, "total": null, "chapters": null}, {"total": 5}])",
       false, 4},
      {"huge numbers",
       R"([{"date": "2026-11-08", "total": 99999999999999999999999,)"
       R"(  "chapters": {"chap01.md": 99999999999999999999999, "chap02.md": -1e308}},)"
       R"( {"date": "2026-11-09", "total": -1e308,)"
       R"(  "chapters": {"chap01.md": 1e308, "chap02.md": -99999999999999999999999}},)"
       R"( {"date": "2026-11-10", "total": 18446744073709551615, "chapters": {"chap01.md": -9223372036854775808}}])",
       false, 3},
      {"nine thousand huge chapter counts",
       R"([{"date": "2026-10-31", "total": 1e300, "chapters": )" + many_chapters(9000, "1e300") +
           R"(}, {"date": "2026-11-09", "total": -1e300, "chapters": )" +
           many_chapters(9000, "1e300") + "}]",
       false, 2},
      {"dates that are no dates",
       R"([{"date": "2026-13-45", "total": 5}, {"date": "", "total": 5},)"
       R"( {"date": "9999-12-31", "total": 5}, {"date": "0001-01-01", "total": 1}])",
       false, 4},
  };
}

TEST(DamagedDataHistory, ReadAsTheOwnerSaysAndNeverLostOnTheNextLog) {
  // No snapshot in any table row is dated 2026-11-11, so the log adds a new entry and the count
  // grows by exactly one.
  TodayIs today("2026-11-11");
  for (const HistoryDamage& c : history_damage()) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case keeps one case's files and set-aside copies out of the next.
    ScratchFolder dir;
    write_chapters(dir);
    spill(dir / CHALLENGE_FILE, kChallenge);
    const std::filesystem::path path = dir / HISTORY_FILE;
    spill(path, c.bytes);

    std::ostringstream err;
    History read = load_history(path, err);
    EXPECT_EQ(read.size(), c.snapshots);
    // A damaged file warns once and names its path. A readable one warns about nothing, even when
    // some of its elements are dropped.
    EXPECT_EQ(err.str(), c.corrupt ? "Warning: " + path.string() + " is corrupt; starting fresh.\n" : "");
    EXPECT_EQ(slurp(path), c.bytes) << "reading never changes the file";

    ::testing::internal::CaptureStderr();
    // Whatever the reports print to stderr is discarded; only the absence of exceptions is
    // checked.
    EXPECT_NO_THROW(build_every_report(dir));
    ::testing::internal::GetCapturedStderr();

    // The next log keeps every snapshot it could read, and a file it could
    // not read is kept whole beside the new one.
    std::ostringstream out, log_err;
    // Logging is given all rows, so today's entry totals 7 + 3 = 10 even though chap02.md is
    // excluded.
    EXPECT_NO_THROW(log_history(path, all_rows(dir), activity_rules(Json::object()), out, log_err));
    History after = load_history(path, err);
    // ASSERT returns from the whole test, not just this case, when the count is off.
    ASSERT_EQ(after.size(), c.snapshots + 1);
    // The list is in date order (entries of one date, or of none, keep their
    // order), with today's entry once among the others.
    History others, expected = read;
    // Entries whose dates compare equal keep their file order. The log may therefore reorder
    // entries, but it may never change or drop one it could read.
    std::stable_sort(expected.begin(), expected.end(), [](const Snapshot& a, const Snapshot& b) {
      return snapshot_date(a) < snapshot_date(b);
    });
    size_t todays = 0;
    for (const Snapshot& snap : after) {
      // Today's entry is pulled out so the rest can be compared with what was read, sorted by
      // date.
      if (snapshot_date(snap) != "2026-11-11") {
        others.push_back(snap);
        continue;
      }
      ++todays;
      EXPECT_EQ(snapshot_total(snap), 10);
    }
    EXPECT_EQ(todays, 1u);
    EXPECT_EQ(others, expected);
    std::vector<std::filesystem::path> copies = set_aside_copies(path);
    if (c.corrupt) {
      // Exactly one copy must hold the damaged bytes, and the log's warnings name both the damage
      // and the copy's path.
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(slurp(copies[0]), c.bytes);
      EXPECT_EQ(log_err.str(), "Warning: " + path.string() +
                                   " is corrupt; starting fresh.\nWarning: the damaged history was kept as " +
                                   copies[0].string() + "; a new history is started.\n");
    } else {
      // A readable file is never set aside, even when the rewrite drops elements it could not use.
      EXPECT_TRUE(copies.empty());
      EXPECT_EQ(log_err.str(), "");
    }
  }
}

// ------------------------------------------------------------------------
// The activity log.

struct ActivityDamage {
  const char* name;   // what is wrong with the file
  std::string bytes;  // its content
  bool shape_ok;      // an object whose "days" is an object: read as it is
};

// This rules triple is spliced as raw JSON text into the cases whose last reading needs a rules
// entry.
const char* kRules = R"(["chap*.md", false, 2])";

std::vector<ActivityDamage> activity_damage() {
  // A file that is not an object with an object under "days" reads as a fresh log. One that is
  // keeps its days exactly as written, even day entries that are numbers or lists, or a version
  // given as text.
  return {
      {"empty file", "", false},
      {"NUL bytes", std::string(32, '\0'), false},
      {"cut short", R"({"version": 1, "last": null, "days": {"2026-11-09": {"writ)", false},
      {"list where the log belongs", R"([{"version": 1, "last": null, "days": {}}])", false},
      {"list where the days belong", R"({"version": 1, "last": null, "days": []})", false},
      {"no days at all", R"({"version": 1, "last": null})", false},
      {"invalid UTF-8", "{\"version\": 1, \"last\": null, \"days\": {\"2026-11-09\": {\"chapters\": "
                        "{\"\xff\xfe.md\": [1, 0]}}}}",
       false},
      {"number beyond any double", R"({"version": 1e400, "last": null, "days": {}})", false},
      {"nested 300,000 deep", R"({"version": 1, "last": )" + deep_records() + R"(, "days": {}})", false},
      {"wrong kinds of values",
       R"({"version": "1", "last": [], "days": {"2026-11-07": [], "2026-11-08": 5,)"
       R"( "2026-11-09": {"written": "x", "cut": null, "checkpoints": "many", "gap": {}, "partial": "yes",)"
       R"(  "chapters": {"chap01.md": "x", "chap02.md": [1], "c.md": [null, true], "d.md": {}, "e.md": [[1], {}]}}}})",
       true},
      {"last reading of the wrong shape",
       R"({"version": 1, "last": {"date": 5, "at": [], "chapters": [1, 2], "rules": "x"}, "days": {}})",
       true},
      {"last reading with a date that is no date",
       std::string(R"({"version": 1, "last": {"date": "2026-02-30", "chapters": {"chap01.md": 3}, "rules": )") +
           kRules + R"(}, "days": {"2026-11-11": {"written": 1, "cut": 0, "checkpoints": 1, "gap": -5, "chapters": []}}})",
       true},
      {"huge numbers",
       std::string(R"({"version": 1, "last": {"date": "2026-11-10", "chapters": {"chap01.md": -1e308, "chap02.md": 1e308}, "rules": )") +
           kRules +
           R"(}, "days": {"2026-11-10": {"written": 1e308, "cut": -1e308, "checkpoints": 99999999999999999999999, "gap": 1e308,)"
           R"( "chapters": {"chap01.md": [1e308, -1e308], "chap02.md": [99999999999999999999999, 18446744073709551615]}}}})",
       true},
      {"nine thousand huge figures",
       std::string(R"({"version": 1, "last": {"date": "2026-11-10", "chapters": )") +
           many_chapters(9000, "1e300") + R"(, "rules": )" + kRules +
           R"(}, "days": {"2026-11-10": {"written": 0, "cut": 0, "checkpoints": 1, "gap": 0, "chapters": )" + [] {
             // Each of the 9000 chapters gets the pair [1e300, 1e300]. Unlike many_chapters,
             // nothing is negated here, and the first entry takes no leading comma.
             std::string map = "{";
             for (int i = 0; i < 9000; ++i) {
               map += i ? ", \"f" : "\"f";
               map += std::to_string(i);
               map += ".md\": [1e300, 1e300]";
             }
             return map + "}";
           }() + "}}}",
       true},
  };
}

TEST(DamagedDataActivity, DamagedLogReadsAsEmptyAndTheNextCheckpointKeepsWhatItCan) {
  TodayIs today("2026-11-11");
  for (const ActivityDamage& c : activity_damage()) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_chapters(dir);
    spill(dir / CHALLENGE_FILE, kChallenge);
    // Two readable snapshots, one before and one within the challenge, give the reports a history
    // to work from beside the damaged log.
    spill(dir / HISTORY_FILE,
          R"([{"date": "2026-10-31", "total": 4, "chapters": {"chap01.md": 1, "chap02.md": 3}},)"
          R"( {"date": "2026-11-09", "total": 8, "chapters": {"chap01.md": 5, "chap02.md": 3}}])");
    const std::filesystem::path path = dir / ACTIVITY_FILE;
    spill(path, c.bytes);

    Json log = load_activity(dir.path());
    if (c.shape_ok) {
      // Days come back exactly as parsed, malformed tallies included.
      EXPECT_EQ(log["days"], parse_json_fast(c.bytes)->at("days"));
    } else {
      // The fallback log has version 1, no last reading and no days.
      EXPECT_EQ(log, (Json{{"version", 1}, {"last", nullptr}, {"days", Json::object()}}));
    }
    EXPECT_EQ(slurp(path), c.bytes) << "reading never changes the file";
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(build_every_report(dir));
    // Unlike a damaged history, a damaged activity log must not be warned about at all, so stderr
    // has to stay empty.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // The next checkpoint writes a log that reads back whole, keeping every
    // day tally of a log it could read.
    EXPECT_TRUE(record_activity(dir.path(), all_rows(dir), activity_rules(Json::object()), TODAY()));
    std::optional<Json> after = parse_json_fast(slurp(path));
    ASSERT_TRUE(after && after->is_object());
    EXPECT_TRUE(after->at("days").contains("2026-11-11"));
    // Each day the loaded log held, other than today, must reach the new file unchanged. For a log
    // that read as fresh, this loop checks nothing.
    for (const auto& [day, tally] : log["days"].items()) {
      if (day != "2026-11-11") {
        EXPECT_EQ(after->at("days").at(day), tally) << day;
      }
    }
    // The last reading becomes this checkpoint's counts from all rows, 7 and 3, whatever shape the
    // old one had.
    EXPECT_EQ(after->at("last")["chapters"], (Json{{"chap01.md", 7}, {"chap02.md", 3}}));
    // The log the checkpoint wrote must itself survive a day being dropped and every report being
    // rebuilt.
    EXPECT_NO_THROW(drop_activity_day(dir.path(), "2026-11-11"));
    EXPECT_NO_THROW(build_every_report(dir));
  }
}

// ------------------------------------------------------------------------
// The challenge.

struct ChallengeDamage {
  const char* name;   // what is wrong with the file
  std::string bytes;  // its content
  bool readable;      // a JSON object: laid over the defaults
};

std::vector<ChallengeDamage> challenge_damage() {
  // A file that does not parse as a JSON object is unreadable. Any object counts as readable
  // however wrong its values, including backward dates, a negative goal or every weekday off.
  return {
      {"empty file", "", false},
      {"NUL bytes", std::string(16, '\0'), false},
      {"cut short", R"({"name": "November", "start": "2026-11-01", "go)", false},
      {"list where the challenge belongs", R"([{"start": "2026-11-01"}])", false},
      {"a bare text", R"("2026-11-01")", false},
      {"invalid UTF-8", "{\"name\": \"Nov\xe9mber\", \"start\": \"2026-11-01\"}", false},
      {"number beyond any double", R"({"goal": 1e400})", false},
      {"nested 300,000 deep", R"({"start": "2026-11-01", "theme": )" + deep_records() + "}", false},
      {"lists nested 300,000 deep", nested('[', "", ']'), false},
      {"wrong kinds of values",
       R"({"name": 5, "start": 20261101, "end": ["x"], "goal": "lots", "baseline": "100",)"
       R"( "baseline_chapters": [1], "baseline_set": 7, "baseline_date": {}, "counter": "2",)"
       R"( "rest_weekdays": {"a": 1}, "days_off": "2026-11-05", "manual": [100]})",
       true},
      {"lists and records swapped",
       R"({"start": "2026-11-01", "end": "2026-11-30", "goal": 50000, "baseline": [1, 2],)"
       R"( "baseline_chapters": "chap01.md", "rest_weekdays": [[0], {"1": 2}, "3", null],)"
       R"( "days_off": [{"date": "2026-11-05"}, ["2026-11-06"], 20261107], "manual": {"2026-11-05": [5], "2026-11-06": {"w": 1}}})",
       true},
      {"huge numbers",
       R"({"start": "2026-11-01", "end": "2026-11-30", "goal": 1e308, "baseline": -1e308,)"
       R"( "baseline_chapters": {"chap01.md": 99999999999999999999999, "chap02.md": -1e308},)"
       R"( "counter": 1e308, "rest_weekdays": [99999999999999999999999, -1e308, 3],)"
       R"( "manual": {"2026-11-05": 1e308, "2026-11-06": -1e308, "2026-11-07": 99999999999999999999999,)"
       R"(  "2026-11-08": 18446744073709551615, "2026-11-09": -9223372036854775808}})",
       true},
      {"negative and zero goals",
       R"({"start": "2026-11-01", "end": "2026-11-30", "goal": -50000, "baseline": 0})", true},
      {"dates that are no dates or run backwards",
       R"({"start": "2026-11-30", "end": "2026-11-01", "goal": 0, "baseline": 0,)"
       R"( "baseline_date": "2026-02-30", "baseline_set": "Feb 30", "baseline_chapters": {"chap01.md": 1}})",
       true},
      {"every weekday off",
       R"({"start": "2026-11-01", "end": "2026-11-30", "goal": 50000, "baseline": 0, "rest_weekdays": [0, 1, 2, 3, 4, 5, 6]})",
       true},
  };
}

TEST(DamagedDataChallenge, UnreadableFileIsWarnedAboutAndNeverReplaced) {
  TodayIs today("2026-11-11");
  for (const ChallengeDamage& c : challenge_damage()) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    write_chapters(dir);
    // One snapshot before today gives the challenge reports a history to resolve against.
    spill(dir / HISTORY_FILE, R"([{"date": "2026-11-09", "total": 8, "chapters": {"chap01.md": 5, "chap02.md": 3}}])");
    const std::filesystem::path path = dir / CHALLENGE_FILE;
    spill(path, c.bytes);

    ::testing::internal::CaptureStderr();
    // load_challenge's warning is checked from captured stderr, so the exact text must match.
    std::optional<Json> chal = load_challenge(dir.path());
    std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(chal.has_value(), c.readable);
    // challenge_file_unreadable must agree with load_challenge in every case.
    EXPECT_EQ(challenge_file_unreadable(dir.path()), !c.readable);
    EXPECT_EQ(warned, c.readable ? "" : "Warning: " + path.string() + " is unreadable; ignoring it.\n");

    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(build_every_report(dir));
    // The command line's challenge report: refused for an unreadable file,
    // printed for any readable one.
    std::ostringstream out, err;
    int status = -1;
    // An unreadable file must make the run return 1 and a readable one 0. err is shown when the
    // status is wrong.
    EXPECT_NO_THROW(status = cli::run_daily(dir.path(), cli::DEFAULTS(), counted_rows(dir), {}, out, err));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.readable ? 0 : 1) << err.str();
    if (!c.readable) {
      // The run must leave unreadable bytes untouched, so nothing in the file is lost.
      EXPECT_EQ(slurp(path), c.bytes) << "an unreadable challenge is never overwritten";
    } else {
      // A readable file keeps every key it had.
      std::optional<Json> kept = parse_json_fast(slurp(path));
      ASSERT_TRUE(kept);
      const Json original = *parse_json_fast(c.bytes);
      for (const auto& [key, value] : original.items()) {
        if (key != "baseline" || !value.is_null()) {
          EXPECT_EQ(kept->at(key), value) << key;
        }
      }
    }
  }
}

// ------------------------------------------------------------------------
// The project file.

struct ProjectDamage {
  const char* name;                 // what is wrong with the file
  std::string bytes;                // its content
  std::set<std::string> excluded;   // the excluded chapters it yields
  Json kept;                        // the other keys a save keeps
};

std::vector<ProjectDamage> project_damage() {
  // Exclusions come only from a record holding a list under "excluded", and from that list only
  // text entries count, so the nested list and record naming chap01.md are ignored. Other keys
  // survive a save only when the file could be read. The too-wide integer is expected back as
  // 1e23, the double it rounds to.
  return {
      {"empty file", "", {}, Json::object()},
      {"NUL bytes", std::string(8, '\0'), {}, Json::object()},
      {"cut short", R"({"excluded": ["chap02.md", "cha)", {}, Json::object()},
      {"list where the record belongs", R"(["chap02.md"])", {}, Json::object()},
      {"invalid UTF-8", "{\"excluded\": [\"chap02.md\", \"\xc3\x28.md\"]}", {}, Json::object()},
      {"number beyond any double", R"({"excluded": ["chap02.md"], "n": 1e400})", {}, Json::object()},
      {"nested 300,000 deep", R"({"excluded": ["chap02.md"], "deep": )" + nested('[', "", ']') + "}", {},
       Json::object()},
      {"text where the list belongs", R"({"excluded": "chap02.md"})", {}, Json::object()},
      {"record where the list belongs", R"({"excluded": {"chap02.md": true}})", {}, Json::object()},
      {"other kinds inside the list",
       R"({"excluded": ["chap02.md", 5, null, ["chap01.md"], {"chap01.md": 1}, 1e308, true], "theme": "sea"})",
       {"chap02.md"},
       Json{{"theme", "sea"}}},
      {"huge numbers beside the list",
       R"({"excluded": ["chap02.md"], "n": 99999999999999999999999, "m": -1e308})",
       {"chap02.md"},
       Json{{"n", 1e23}, {"m", -1e308}}},
  };
}

TEST(DamagedDataProject, DamagedFileCountsAsEmptyAndASaveKeepsWhatCouldBeRead) {
  for (const ProjectDamage& c : project_damage()) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    dir.write("chap01.md", "One two three.\n");
    dir.write("chap02.md", "Four five.\n");
    spill(dir / PROJECT_FILE, c.bytes);
    EXPECT_EQ(load_excluded(dir.path()), c.excluded);
    std::vector<ChapterRow> rows;
    EXPECT_NO_THROW(rows = gather(dir.path(), "chap*.md"));
    // gather with its defaults leaves out excluded chapters. At most one chapter is excluded here,
    // so the unsigned subtraction stays positive.
    EXPECT_EQ(rows.size(), 2u - c.excluded.size());

    // Unlike the challenge, a damaged project file is written over by a save.
    save_excluded(dir.path(), {"chap01.md"});
    std::optional<Json> saved = parse_json_fast(slurp(dir / PROJECT_FILE));
    ASSERT_TRUE(saved && saved->is_object());
    Json expected = c.kept;
    expected["excluded"] = Json::array({"chap01.md"});
    // Only the expected keys are checked, so the save may add others.
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(saved->at(key), value) << key;
    EXPECT_EQ(load_excluded(dir.path()), std::set<std::string>{"chap01.md"});
  }
}

// ------------------------------------------------------------------------
// The configuration file of the command line.

using ConfigFileIs = testing::ScopedConfigFile;

TEST(DamagedDataConfig, DamagedOrOddConfigurationNeverStopsARun) {
  TodayIs today("2026-11-11");
  // The cases cover damaged, wrongly typed, huge, zero and negative settings. None of them may
  // stop a run or make it fail.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"NUL bytes", std::string(8, '\0')},
      {"cut short", R"({"min": 100, "max)"},
      {"list where the record belongs", R"([{"min": 100}])"},
      {"invalid UTF-8", "{\"pattern\": \"chap*.m\xff\"}"},
      {"number beyond any double", R"({"min": 1e400})"},
      {"nested 300,000 deep", R"({"min": 100, "theme": )" + deep_records() + "}"},
      {"wrong kinds of values",
       R"({"dir": 5, "pattern": ["chap*.md"], "chapters": "many", "min": {}, "max": null,)"
       R"( "headings": "yes", "streak_min": [], "day_start": "3"})"},
      {"huge numbers",
       R"({"chapters": 1e308, "min": -1e308, "max": 99999999999999999999999, "streak_min": 1e308,)"
       R"( "day_start": 1e308})"},
      {"zero and negative figures", R"({"chapters": 0, "min": -5, "max": -10, "streak_min": -1})"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    ScratchFolder dir;
    write_chapters(dir);
    spill(dir / CHALLENGE_FILE, kChallenge);
    spill(dir / "config.json", bytes);
    // The loader reads this file for as long as `config` lives, which is one case.
    ConfigFileIs config(dir / "config.json");
    EXPECT_NO_THROW(cli::load_config());
    // There are four runs: the plain report, --summary, --daily and --log. The last two pin the
    // date to match the scoped today.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"-d", dir.path().string()},
          std::vector<std::string>{"-d", dir.path().string(), "--summary"},
          std::vector<std::string>{"-d", dir.path().string(), "--daily", "--today", "2026-11-11"},
          std::vector<std::string>{"-d", dir.path().string(), "--log", "--today", "2026-11-11"}}) {
      // argv[0] is the program name, as on a real command line.
      std::vector<std::string> words{"tallyleaf"};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // argv points into `words`, so `words` must outlive the run. data() gives the writable char*
      // that argv needs.
      for (std::string& w : words) argv.push_back(w.data());
      ::testing::internal::CaptureStdout();
      ::testing::internal::CaptureStderr();
      int status = -1;
      EXPECT_NO_THROW(status = cli::run(static_cast<int>(argv.size()), argv.data()));
      ::testing::internal::GetCapturedStdout();
      std::string err = ::testing::internal::GetCapturedStderr();
      // Every run must exit 0. On failure, the message names the last argument and shows stderr.
      EXPECT_EQ(status, 0) << args.back() << ": " << err;
    }
    // None of the four runs may write the configuration file.
    EXPECT_EQ(slurp(dir / "config.json"), bytes) << "a run with options never writes the configuration";
  }
}

}  // namespace
}  // namespace tallyleaf
