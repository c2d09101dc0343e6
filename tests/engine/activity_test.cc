// Tests of the activity log: comparing readings with the rename pairing,
// checkpoints and day removal on real files, the per-day figures from
// snapshots, checkpoints, the live files and a challenge's starting line,
// and two processes checkpointing one folder at once.
#include "engine/activity.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/data_files.h"
#include "support/history_scratch.h"

namespace tallyleaf {
namespace {

using history_testing::ScratchFolder;
using history_testing::slurp;
using history_testing::spill;

ChapterRow row(const std::string& file, long long words) {
  ChapterRow r;
  r.file = file;
  r.title = file;
  r.words = words;
  return r;
}

Date day(const char* iso) { return *parse_date(iso); }

Snapshot snap(const std::string& date, Json chapters) {
  Snapshot s = Json::object();
  s["date"] = date;
  long long total = 0;
  for (const auto& [f, w] : chapters.items()) total += w.get<long long>();
  s["total"] = total;
  s["chapters"] = chapters;
  return s;
}

TEST(ActivityDelta, RenamePairing) {
  struct Case {
    Json prev, cur;
    long long written, cut;
    std::vector<FileChange> files;
  };
  const Case cases[] = {
      // Edited in place.
      {{{"a", 100}, {"b", 50}}, {{"a", 150}, {"b", 20}}, 50, 30, {{"a", 50, 0}, {"b", 0, 30}}},
      // Renamed with the same count: nothing.
      {{{"a", 100}}, {{"a2", 100}}, 0, 0, {}},
      // Renamed while edited: all cut and all written.
      {{{"a", 100}}, {{"a2", 120}}, 120, 100, {{"a", 0, 100}, {"a2", 120, 0}}},
      // Two new files of the vanished file's count: only the first pairs.
      {{{"old", 300}, {"k", 5}}, {{"k", 5}, {"n1", 300}, {"n2", 300}}, 300, 0, {{"n2", 300, 0}}},
      // Several vanished files of one count pair with the new ones in order.
      {{{"v1", 10}, {"v2", 10}}, {{"n1", 10}, {"n2", 10}, {"n3", 10}}, 10, 0, {{"n3", 10, 0}}},
      {{{"a", 1}, {"b", 2}, {"c", 1}}, {{"x", 2}, {"y", 1}, {"z", 1}}, 0, 0, {}},
      {{{"a", 1}, {"b", 2}, {"c", 1}}, {{"x", 1}, {"y", 3}}, 3, 3, {{"b", 0, 2}, {"c", 0, 1}, {"y", 3, 0}}},
      // Non-numbers count as 0.
      {{{"a", "x"}}, {{"a", 7}}, 7, 0, {{"a", 7, 0}}},
  };
  for (const Case& c : cases) {
    CheckpointDelta d = checkpoint_delta(c.prev, c.cur);
    EXPECT_EQ(d.written, c.written) << c.prev.dump() << " -> " << c.cur.dump();
    EXPECT_EQ(d.cut, c.cut) << c.prev.dump() << " -> " << c.cur.dump();
    EXPECT_EQ(d.files, c.files) << c.prev.dump() << " -> " << c.cur.dump();
  }
}

TEST(ActivityRules, FromConfiguration) {
  EXPECT_EQ(activity_rules(Json::object()).dump(), R"(["chap*.md",false,2])");
  EXPECT_EQ(activity_rules({{"pattern", "*.docx"}, {"headings", true}}).dump(),
            R"(["*.docx",true,2])");
}

TEST(ActivityLoad, DamagedOrWrongShapeReadsEmpty) {
  ScratchFolder dir;
  const std::string empty = R"({"version":1,"last":null,"days":{}})";
  EXPECT_EQ(load_activity(dir.path()).dump(), empty);
  for (const char* bad : {"{", "[]", "{\"days\": []}", "{\"version\": 1}"}) {
    spill(dir / ACTIVITY_FILE, bad);
    EXPECT_EQ(load_activity(dir.path()).dump(), empty) << bad;
  }
  spill(dir / ACTIVITY_FILE, "{\"days\": {}}");
  EXPECT_EQ(load_activity(dir.path()).dump(), R"({"days":{},"last":null})");
}

TEST(ActivityRecord, CheckpointsAcrossDays) {
  ScratchFolder dir;
  Json rules = activity_rules(Json::object());
  // First reading: the day starts afresh and books nothing.
  EXPECT_TRUE(
      record_activity(dir.path(), {row("a.md", 100), row("b.md", 50)}, rules, day("2026-11-01")));
  Json log = load_activity(dir.path());
  EXPECT_EQ(
      log["days"].dump(),
      R"({"2026-11-01":{"written":0,"cut":0,"checkpoints":1,"gap":0,"chapters":{},"partial":true}})");
  EXPECT_EQ(log["last"]["date"], "2026-11-01");
  EXPECT_EQ(log["last"]["chapters"].dump(), R"({"a.md":100,"b.md":50})");
  EXPECT_EQ(log["last"]["rules"], rules);
  EXPECT_EQ(log["last"]["at"].get<std::string>().size(), 19u);
  std::string text = slurp(dir / ACTIVITY_FILE);
  EXPECT_EQ(
      text.rfind("{\n  \"version\": 1,\n  \"last\": {\n    \"date\": \"2026-11-01\",\n    \"at\": ",
                 0),
      0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_FALSE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));

  // Same day, same counts in another order: nothing written.
  EXPECT_FALSE(
      record_activity(dir.path(), {row("b.md", 50), row("a.md", 100)}, rules, day("2026-11-01")));
  EXPECT_EQ(slurp(dir / ACTIVITY_FILE), text);

  // A new day with unchanged files: a tally of nothing, one checkpoint.
  EXPECT_TRUE(
      record_activity(dir.path(), {row("a.md", 100), row("b.md", 50)}, rules, day("2026-11-02")));
  EXPECT_EQ(load_activity(dir.path())["days"]["2026-11-02"].dump(),
            R"({"written":0,"cut":0,"checkpoints":1,"gap":0,"chapters":{}})");

  // Three days later: gap 2, everything booked on the new day.
  EXPECT_TRUE(
      record_activity(dir.path(), {row("a.md", 180), row("b.md", 20)}, rules, day("2026-11-05")));
  EXPECT_TRUE(record_activity(dir.path(), {row("a.md", 200), row("b.md", 20), row("c.md", 5)},
                              rules, day("2026-11-05")));
  EXPECT_EQ(
      load_activity(dir.path())["days"]["2026-11-05"].dump(),
      R"({"written":105,"cut":30,"checkpoints":2,"gap":2,"chapters":{"a.md":[100,0],"b.md":[0,30],"c.md":[5,0]}})");

  // A changed pattern starts afresh: partial, nothing booked.
  Json other = activity_rules({{"pattern", "*.docx"}});
  EXPECT_TRUE(record_activity(dir.path(), {row("a.md", 900)}, other, day("2026-11-06")));
  EXPECT_EQ(load_activity(dir.path())["days"]["2026-11-06"].dump(),
            R"({"written":0,"cut":0,"checkpoints":1,"gap":0,"chapters":{},"partial":true})");
}

TEST(ActivityRecord, DamagedLogIsReplacedAndLockTimeoutReachesTheCaller) {
  ScratchFolder dir;
  Json rules = activity_rules(Json::object());
  spill(dir / ACTIVITY_FILE, "not json");
  EXPECT_TRUE(record_activity(dir.path(), {row("a.md", 1)}, rules, day("2026-11-01")));
  EXPECT_EQ(load_activity(dir.path())["days"].size(), 1u);
  // A last reading without a date, and a day tally of the wrong kind.
  Json odd = {{"version", 1},
              {"last", {{"chapters", {{"a.md", 1}}}, {"rules", rules}}},
              {"days", {{"2026-11-02", 5}}}};
  write_json_atomic(dir / ACTIVITY_FILE, odd);
  EXPECT_TRUE(record_activity(dir.path(), {row("a.md", 4)}, rules, day("2026-11-02")));
  EXPECT_EQ(load_activity(dir.path())["days"]["2026-11-02"].dump(),
            R"({"written":3,"cut":0,"checkpoints":1,"gap":0,"chapters":{"a.md":[3,0]}})");
  spill(dir / ".tallyleaf_activity.json.lock", "");
  EXPECT_THROW(drop_activity_day(dir.path(), "2026-11-01"), LockTimeout);
  std::filesystem::remove(dir / ".tallyleaf_activity.json.lock");
}

// The entries of a JSON map as the plain list it is, in order.
const std::vector<std::pair<const std::string, Json>>& map_entries(const Json& map) {
  return map.get_ref<const Json::object_t&>();
}

// A log whose last reading lists a huge number of files: every vanished file
// is booked into the day's per-file pairs in one pass, old pairs added to and
// new ones appended in reading order.
TEST(ActivityRecord, HugeReadingIsBookedInOnePass) {
  ScratchFolder dir;
  constexpr int kFiles = 50000;
  Json rules = activity_rules(Json::object());
  Json last_chapters = Json::object();
  Json pairs = Json::object();
  auto& last_entries = static_cast<std::vector<std::pair<const std::string, Json>>&>(
      last_chapters.get_ref<Json::object_t&>());
  auto& pair_entries =
      static_cast<std::vector<std::pair<const std::string, Json>>&>(pairs.get_ref<Json::object_t&>());
  for (int i = 0; i < kFiles; ++i) {
    last_entries.emplace_back("f" + std::to_string(i), 2);
    if (i % 2 == 0) pair_entries.emplace_back("f" + std::to_string(i), Json::array({5, 1}));
  }
  Json log = {{"version", 1},
              {"last",
               {{"date", "2026-11-01"},
                {"at", "2026-11-01T10:00:00"},
                {"chapters", last_chapters},
                {"rules", rules}}},
              {"days",
               {{"2026-11-01",
                 {{"written", 0},
                  {"cut", 0},
                  {"checkpoints", 1},
                  {"gap", 0},
                  {"chapters", pairs}}}}}};
  write_json_atomic(dir / ACTIVITY_FILE, log);
  EXPECT_TRUE(record_activity(dir.path(), {row("new.md", 7)}, rules, day("2026-11-01")));
  const Json tally = load_activity(dir.path())["days"]["2026-11-01"];
  EXPECT_EQ(tally["written"], 7);
  EXPECT_EQ(tally["cut"], 2 * kFiles);
  const auto& files = map_entries(tally["chapters"]);
  ASSERT_EQ(files.size(), static_cast<size_t>(kFiles + 1));
  EXPECT_EQ(files[0].first, "f0");
  EXPECT_EQ(files[0].second.dump(), "[5,3]");
  EXPECT_EQ(files[kFiles / 2].first, "f1");
  EXPECT_EQ(files[kFiles / 2].second.dump(), "[0,2]");
  EXPECT_EQ(files.back().first, "new.md");
  EXPECT_EQ(files.back().second.dump(), "[7,0]");
}

TEST(ActivityRecord, UnreadableChapterKeepsItsLastCountAndBooksNothing) {
  ScratchFolder dir;
  const Json rules = activity_rules(Json::object());
  ASSERT_TRUE(record_activity(dir.path(), {row("a.docx", 2258), row("b.md", 10)}, rules, day("2026-11-01")));
  ChapterRow half_saved = row("a.docx", 0);
  half_saved.unreadable = true;
  // Caught half-saved: nothing cut, and the reading keeps the last count.
  EXPECT_FALSE(record_activity(dir.path(), {half_saved, row("b.md", 10)}, rules, day("2026-11-01")));
  ASSERT_TRUE(record_activity(dir.path(), {half_saved, row("b.md", 12)}, rules, day("2026-11-02")));
  Json log = load_activity(dir.path());
  EXPECT_EQ(log["days"]["2026-11-02"]["written"], 2);
  EXPECT_EQ(log["days"]["2026-11-02"]["cut"], 0);
  EXPECT_EQ(log["last"]["chapters"], (Json{{"a.docx", 2258}, {"b.md", 12}}));
  // Read again with 42 more words: only those are written.
  ASSERT_TRUE(record_activity(dir.path(), {row("a.docx", 2300), row("b.md", 12)}, rules, day("2026-11-02")));
  log = load_activity(dir.path());
  EXPECT_EQ(log["days"]["2026-11-02"]["written"], 44);
  EXPECT_EQ(log["days"]["2026-11-02"]["cut"], 0);
}

TEST(ActivityRecord, ChaptersOfOneNameAreSummed) {
  ScratchFolder dir;
  const Json rules = activity_rules(Json::object());
  ASSERT_TRUE(record_activity(dir.path(), {row("chap01.md", 300), row("chap01.md", 200)}, rules,
                              day("2026-11-01")));
  ASSERT_TRUE(record_activity(dir.path(), {row("chap01.md", 800), row("chap01.md", 200)}, rules,
                              day("2026-11-01")));
  Json log = load_activity(dir.path());
  EXPECT_EQ(log["days"]["2026-11-01"]["written"], 500);
  EXPECT_EQ(log["last"]["chapters"], (Json{{"chap01.md", 1000}}));
}

TEST(ActivityDrop, ForgetsTheDayAndTheLastReading) {
  ScratchFolder dir;
  Json rules = activity_rules(Json::object());
  record_activity(dir.path(), {row("a.md", 100)}, rules, day("2026-11-01"));
  record_activity(dir.path(), {row("a.md", 150)}, rules, day("2026-11-02"));
  std::string before = slurp(dir / ACTIVITY_FILE);
  drop_activity_day(dir.path(), "2026-10-30");
  EXPECT_EQ(slurp(dir / ACTIVITY_FILE), before);  // nothing to remove, nothing written
  drop_activity_day(dir.path(), "2026-11-02");
  Json log = load_activity(dir.path());
  EXPECT_TRUE(log["last"].is_null());
  EXPECT_FALSE(log["days"].contains("2026-11-02"));
  EXPECT_TRUE(log["days"].contains("2026-11-01"));
  // The next reading starts afresh.
  record_activity(dir.path(), {row("a.md", 170)}, rules, day("2026-11-02"));
  EXPECT_TRUE(load_activity(dir.path())["days"]["2026-11-02"]["partial"].get<bool>());
}

TEST(ActivityByDay, SnapshotEstimatesWithExclusions) {
  History hist = {
      snap("2026-11-03", {{"a", 150}, {"n", 0}}), snap("2026-11-01", {{"a", 100}, {"n", 10}}),
      snap("2026-11-02", {{"a", 90}, {"n", 500}}), Json{{"date", "2026-11-04"}, {"total", 5}}};
  ActivityByDay all =
      activity_by_day(std::nullopt, hist, {}, std::nullopt, std::nullopt, day("2026-11-10"));
  EXPECT_EQ(to_json(all).dump(), R"({"2026-11-02":{"written":490,"cut":10,"tracked":false},)"
                                 R"("2026-11-03":{"written":60,"cut":500,"tracked":false}})");
  ActivityByDay kept =
      activity_by_day(std::nullopt, hist, {"n"}, std::nullopt, std::nullopt, day("2026-11-10"));
  EXPECT_EQ(kept.at("2026-11-02"), (DayActivity{0, 10, false}));
  EXPECT_EQ(kept.at("2026-11-03"), (DayActivity{60, 0, false}));
  // Today from the live files, against the last snapshot before it.
  Json live = {{"a", 175}, {"n", 3}};
  ActivityByDay with_live =
      activity_by_day(std::nullopt, hist, {"n"}, live, std::nullopt, day("2026-11-10"));
  EXPECT_EQ(with_live.at("2026-11-10"), (DayActivity{25, 0, false}));
}

TEST(ActivityByDay, CheckpointsLiveFilesAndTheStartingLine) {
  ScratchFolder dir;
  Json rules = activity_rules(Json::object());
  Json log = {{"version", 1},
              {"last",
               {{"date", "2026-11-03"},
                {"at", "2026-11-03T20:00:00"},
                {"chapters", {{"a", 300}, {"n", 40}}},
                {"rules", rules}}},
              {"days",
               {{"2026-11-02",
                 {{"written", 999},
                  {"cut", 0},
                  {"checkpoints", 2},
                  {"gap", 0},
                  {"chapters", {{"a", {70, 5}}, {"n", {30, 0}}}}}},
                {"2026-11-03",
                 {{"written", 0},
                  {"cut", 0},
                  {"checkpoints", 1},
                  {"gap", 0},
                  {"chapters", {{"a", {8, 1}}}},
                  {"partial", true}}},
                {"2026-11-04",
                 {{"written", 1},
                  {"cut", 0},
                  {"checkpoints", 1},
                  {"gap", 0},
                  {"chapters", {{"a", {1, 0}}}},
                  {"partial", true}}}}}};
  write_json_atomic(dir / ACTIVITY_FILE, log);
  History hist = {snap("2026-11-01", {{"a", 100}, {"n", 10}}),
                  snap("2026-11-02", {{"a", 160}, {"n", 40}}),
                  snap("2026-11-03", {{"a", 300}, {"n", 40}})};
  // Tallies replace estimates with the kept pairs; a partial tally only
  // fills a day without a figure.
  ActivityByDay fig =
      activity_by_day(dir.path(), hist, {"n"}, std::nullopt, std::nullopt, day("2026-11-10"));
  EXPECT_EQ(fig.at("2026-11-02"), (DayActivity{70, 5, true}));
  EXPECT_EQ(fig.at("2026-11-03"), (DayActivity{140, 0, false}));
  EXPECT_EQ(fig.at("2026-11-04"), (DayActivity{1, 0, false}));

  // No tally today: the change since the last reading, tracked.
  Json live = {{"a", 320}, {"n", 90}};
  fig = activity_by_day(dir.path(), hist, {"n"}, live, rules, day("2026-11-10"));
  EXPECT_EQ(fig.at("2026-11-10"), (DayActivity{20, 0, true}));
  // Different rules: only the estimate from the last snapshot.
  fig = activity_by_day(dir.path(), hist, {"n"}, live, activity_rules({{"headings", true}}),
                        day("2026-11-10"));
  EXPECT_EQ(fig.at("2026-11-10"), (DayActivity{20, 0, false}));
  // A full tally today: its sums plus the change since the last reading.
  fig = activity_by_day(dir.path(), hist, {"n"}, live, rules, day("2026-11-02"));
  EXPECT_EQ(fig.at("2026-11-02"), (DayActivity{90, 5, true}));
  // A partial tally today with no snapshot before it: estimated, plus the change.
  History late = {snap("2026-11-03", {{"a", 292}})};
  fig =
      activity_by_day(dir.path(), late, {}, Json{{"a", 310}, {"n", 40}}, rules, day("2026-11-03"));
  EXPECT_EQ(fig.at("2026-11-03"), (DayActivity{18, 1, false}));

  // The starting line measures the first snapshot on or after the first day.
  ActivityBaseline base{day("2026-11-02"), {{"a", 150}, {"n", 0}}};
  fig =
      activity_by_day(dir.path(), hist, {"n"}, std::nullopt, std::nullopt, day("2026-11-10"), base);
  EXPECT_EQ(fig.at("2026-11-02"), (DayActivity{10, 0, false}));
  // With no snapshot from the first day on, today's live files are measured.
  ActivityBaseline later{day("2026-11-05"), {{"a", 250}}};
  fig = activity_by_day(dir.path(), hist, {"n"}, live, rules, day("2026-11-10"), later);
  EXPECT_EQ(fig.at("2026-11-10"), (DayActivity{70, 0, false}));
  // A starting line without chapters changes nothing.
  ActivityBaseline bare{day("2026-11-02"), nullptr};
  EXPECT_EQ(
      activity_by_day(dir.path(), hist, {"n"}, std::nullopt, std::nullopt, day("2026-11-10"), bare),
      activity_by_day(dir.path(), hist, {"n"}, std::nullopt, std::nullopt, day("2026-11-10")));
}

// Two processes, each with its own file handles, checkpoint the same folder
// as fast as they can. Every checkpoint that reports a write must be in the
// log, and the booked words must add up to the net change of the file.
TEST(ActivityRace, TwoProcessesLoseNothing) {
  ScratchFolder dir;
  constexpr int kRounds = 25;
  Json rules = activity_rules(Json::object());
  auto worker = [&](int parity) {
    int written = 0;
    for (int i = 0; i < kRounds; ++i) {
      long long words = 1000 + 2 * i + parity;  // never equal to the other process's reading
      for (;;) {
        try {
          if (record_activity(dir.path(), {row("a.md", words)}, rules, day("2026-11-01")))
            ++written;
          break;
        } catch (const LockTimeout&) {
          // Try again; the other process holds the lock.
        }
      }
    }
    return written;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int n = 0;
    try {
      n = worker(1);
    } catch (...) {
      _exit(255);
    }
    _exit(n);
  }
  int mine = worker(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  int theirs = WEXITSTATUS(status);
  EXPECT_EQ(mine, kRounds);
  EXPECT_EQ(theirs, kRounds);
  Json log = load_activity(dir.path());
  const Json& tally = log["days"]["2026-11-01"];
  EXPECT_EQ(tally["checkpoints"], 2 * kRounds);
  // The first reading books nothing; every later one books its change from
  // the one before, so written minus cut is the last count minus the first.
  long long last = log["last"]["chapters"]["a.md"].get<long long>();
  long long net = tally["written"].get<long long>() - tally["cut"].get<long long>();
  EXPECT_TRUE(net == last - 1000 || net == last - 1001) << net << " " << last;
  EXPECT_FALSE(std::filesystem::exists(dir / ".tallyleaf_activity.json.lock"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".tallyleaf_activity.json.tmp"));
}

}  // namespace
}  // namespace tallyleaf
