// Tests of the snapshot history: reading damaged files, the view with
// excluded chapters, rows and exports byte for byte, the command line's log
// (with the shrink warning and the damaged file kept) and show, and the
// shrink alerts themselves.
#include "engine/history.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/activity.h"
#include "engine/data_files.h"
#include "engine/shrink_alerts.h"
#include "support/history_scratch.h"
#include "support/scoped_file_ops.h"
#include "tests/support/scoped_settings.h"

namespace tallyleaf {
namespace {

using history_testing::ScratchFolder;
using history_testing::slurp;
using history_testing::spill;

// Builds a chapter row whose title is its file name; the unreadable flag and warnings keep their
// defaults, which the log tests set by hand.
ChapterRow row(const std::string& file, long long words, bool excluded = false) {
  ChapterRow r;
  r.file = file;
  r.title = file;
  r.words = words;
  r.excluded = excluded;
  return r;
}

// The "chapters" and "source" keys are added only when given, so snap(date, total) yields a
// snapshot with no chapters key at all, while passing Json::object() stores an empty map.
Snapshot snap(const std::string& date, long long total, Json chapters = nullptr,
              const char* source = nullptr) {
  Snapshot s = Json::object();
  s["date"] = date;
  s["total"] = total;
  if (!chapters.is_null()) s["chapters"] = chapters;
  if (source) s["source"] = source;
  return s;
}

using TodayIs = testing::ScopedToday;

// A missing file gives an empty history with no warning; each damaged or wrongly shaped text (a
// cut-off list, a single map, a bare string) gives an empty history, one "corrupt" warning, and
// the file left byte for byte as it was.
TEST(HistoryLoad, MissingDamagedAndWrongShape) {
  ScratchFolder dir;
  std::ostringstream err;
  EXPECT_TRUE(load_history(dir / "h.json", err).empty());
  EXPECT_EQ(err.str(), "");
  for (const char* bad : {"[{\"date\": ", "{\"date\": \"2026-01-01\"}", "\"text\""}) {
    spill(dir / "h.json", bad);
    std::ostringstream e;
    EXPECT_TRUE(load_history(dir / "h.json", e).empty());
    EXPECT_EQ(e.str(), "Warning: " + (dir / "h.json").string() + " is corrupt; starting fresh.\n");
    EXPECT_EQ(slurp(dir / "h.json"), bad);
  }
  // Of the three items, the bare 7 is not a snapshot map and is dropped, leaving 2; the second
  // snapshot has no total and reads as 0.
  spill(dir / "h.json",
        "[{\"date\": \"2026-01-01\", \"total\": 5}, 7, {\"date\": \"2026-01-02\"}]");
  History h = load_history(dir / "h.json", err);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(snapshot_total(h[1]), 0);
  // A folder in the file's place cannot be read at all, so the error reaches the caller instead of
  // becoming a "starting fresh" warning.
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_THROW(load_history(dir / "folder.json", err), std::filesystem::filesystem_error);
}

// Excluding notes.md takes its 1,200 words off the first total (5000 - 1200 = 3800) and drops its
// name from the map; snapshots with no chapters key or an empty map have nothing to take off and
// come back equal.
TEST(HistoryEffective, ExcludedWordsLeaveTotalsAndMaps) {
  History hist = {snap("2026-01-01", 5000, {{"a.md", 3800}, {"notes.md", 1200}}),
                  snap("2026-01-02", 6000), snap("2026-01-03", 100, Json::object())};
  History eff = effective_history(hist, {"notes.md"});
  EXPECT_EQ(eff[0].dump(), R"({"date":"2026-01-01","total":3800,"chapters":{"a.md":3800}})");
  EXPECT_EQ(eff[1], hist[1]);
  EXPECT_EQ(eff[2], hist[2]);
  EXPECT_EQ(snapshot_total(hist[0]), 5000);  // the given records are not changed
  EXPECT_EQ(effective_history(hist, {}), hist);
}

// The entries of a JSON map as the plain list it is, in order.
const std::vector<std::pair<const std::string, Json>>& map_entries(const Json& map) {
  // Returns the map's own storage by reference, so tests can index entries by position and check
  // that their order was kept.
  return map.get_ref<const Json::object_t&>();
}

// A damaged history whose snapshot lists a huge number of files is viewed in
// one pass over each map, however many names it holds.
TEST(HistoryEffective, HugeChaptersMapsStayLinear) {
  // The 100,000 names are appended straight to the map's list, so building the input costs one
  // step per name and no duplicate search.
  constexpr int kFiles = 100000;
  Json chapters = Json::object();
  auto& entries =
      static_cast<std::vector<std::pair<const std::string, Json>>&>(chapters.get_ref<Json::object_t&>());
  for (int i = 0; i < kFiles; ++i) entries.emplace_back("f" + std::to_string(i) + ".md", 1);
  History hist = {snap("2026-11-10", kFiles, chapters)};
  // Excluding f3.md leaves 99,999 words and 99,999 entries; index 3 now holds f4.md, so the order
  // of the rest is kept.
  History eff = effective_history(hist, {"f3.md"});
  EXPECT_EQ(snapshot_total(eff[0]), kFiles - 1);
  ASSERT_EQ(snapshot_chapters(eff[0])->size(), static_cast<size_t>(kFiles - 1));
  EXPECT_EQ(map_entries(*snapshot_chapters(eff[0]))[3].first, "f4.md");

  // Many renamed files against that map: each name is looked up, not searched.
  std::vector<ChapterRow> rows;
  // None of the 20,000 new names appears in the map; the expected count is 1 + (99,999 - 20,000) =
  // 80,000 alerts, with a missing-file alert first.
  for (int i = 0; i < 20000; ++i) rows.push_back(row("g" + std::to_string(i) + ".md", 1));
  std::vector<ShrinkAlert> alerts = shrink_alerts(rows, eff, *parse_date("2026-11-11"));
  ASSERT_EQ(alerts.size(), 1u + (kFiles - 1 - 20000));
  EXPECT_EQ(alerts[0].kind, "missing");
}

// Whole numbers pass as they are, fractions are cut toward zero (12.9 gives 12), non-numbers give
// 0, and anything past the bound in either direction, including the largest unsigned 64-bit value,
// is held at plus or minus MAX_STORED_WORDS.
TEST(HistoryStoredWords, OddValuesAreClampedOrZero) {
  struct Case {
    Json value;
    long long expected;
  };
  const Case cases[] = {
      {1200, 1200},
      {-5, -5},
      {12.9, 12},
      {"12", 0},
      {nullptr, 0},
      {true, 0},
      {1e300, MAX_STORED_WORDS},
      {-1e300, -MAX_STORED_WORDS},
      {Json::parse("18446744073709551615"), MAX_STORED_WORDS},
      {Json(-9223372036854775807LL), -MAX_STORED_WORDS},
  };
  for (const Case& c : cases) EXPECT_EQ(stored_words(c.value), c.expected) << c.value.dump();
  // Sums over a hostile history stay defined: the words taken off are held
  // within the stored-count bound.
  History hist = {snap("2026-01-01", 1, {{"a", 9e18}, {"b", 9e18}}),
                  snap("2026-01-02", 2, {{"a", -9e18}})};
  // Each 9e18 is held at MAX_STORED_WORDS, and the two together would be twice that; the result
  // shows the words taken off are themselves held at one bound, giving 1 - MAX_STORED_WORDS rather
  // than an overflow.
  EXPECT_EQ(effective_history(hist, {"a", "b"})[0]["total"], 1 - MAX_STORED_WORDS);
}

// The three snapshots are given out of order and come back sorted by date; the first row has no
// earlier day, so change is null, and 2026-01-02 gets 1200 - 1000 = 200.
TEST(HistoryRows, SortedWithChangeActivityAndDefaults) {
  Snapshot late = snap("2026-01-03", 1500, {{"a.md", 1500}}, "auto");
  late["saved_at"] = "2026-01-03T21:00:00";
  History hist = {late, snap("2026-01-01", 1000, Json::object()), snap("2026-01-02", 1200)};
  // The third activity field comes out negated as "estimated": true on 01-02 gives false, false on
  // 01-03 gives true.
  ActivityByDay activity = {{"2026-01-02", {300, 100, true}}, {"2026-01-03", {350, 50, false}}};
  std::vector<Json> rows = history_rows(hist, &activity);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(
      rows[0].dump(),
      R"({"date":"2026-01-01","total":1000,"change":null,"written":null,"cut":null,)"
      R"("estimated":null,"chapters":null,"source":"manual","saved_at":null,"chapter_words":null})");
  EXPECT_EQ(rows[1]["change"], 200);
  EXPECT_EQ(rows[1]["estimated"], false);
  // "chapters" is the number of chapter entries (1) and chapter_words the map itself; with no
  // source stored the rows show "manual".
  EXPECT_EQ(rows[2].dump(),
            R"({"date":"2026-01-03","total":1500,"change":300,"written":350,"cut":50,)"
            R"("estimated":true,"chapters":1,"source":"auto","saved_at":"2026-01-03T21:00:00",)"
            R"("chapter_words":{"a.md":1500}})");
}

// Any extension but .json, matched without regard to case, gives CSV with CRLF line ends; the
// source holding a quote, a comma and a newline is wrapped in quotes with the inner quotes doubled
// and its newline kept raw.
TEST(HistoryExport, CsvBytesAndJsonByExtension) {
  ScratchFolder dir;
  Snapshot odd = snap("2026-01-02", 1200, {{"a.md", 1200}}, "say \"hi\", then\nleave");
  History hist = {snap("2026-01-01", 1000), odd, snap("2026-01-03", 900)};
  ActivityByDay activity = {{"2026-01-01", {10, 0, true}}, {"2026-01-02", {250, 50, false}}};
  // The return value is the number of day rows written; days with no activity leave written, cut
  // and estimated empty.
  EXPECT_EQ(export_history(dir / "log.txt", hist, &activity), 3u);
  EXPECT_EQ(slurp(dir / "log.txt"),
            "date,total,change,written,cut,estimated,chapters,source,saved_at\r\n"
            "2026-01-01,1000,,10,0,no,,manual,\r\n"
            "2026-01-02,1200,200,250,50,yes,1,\"say \"\"hi\"\", then\nleave\",\r\n"
            "2026-01-03,900,-300,,,,,manual,\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "log.txt.tmp"));

  EXPECT_EQ(export_history(dir / "log.JSON", hist, nullptr), 3u);
  std::optional<Json> doc = read_json_file(dir / "log.JSON");
  ASSERT_TRUE(doc);
  // "exported" comes first and holds a 19-character timestamp; "days" matches history_rows
  // exactly, and the file ends without a newline.
  EXPECT_EQ(doc->begin().key(), "exported");
  EXPECT_EQ((*doc)["exported"].get<std::string>().size(), 19u);
  EXPECT_EQ((*doc)["days"], Json(history_rows(hist, nullptr)));
  EXPECT_NE(slurp(dir / "log.JSON").back(), '\n');
  EXPECT_THROW(export_history(dir / "no" / "log.csv", hist), std::filesystem::filesystem_error);
}

TEST(HistoryLog, WritesTheEntryAndLogsTwiceOnOneDay) {
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  std::ostringstream out, err;
  log_history(dir / HISTORY_FILE, {row("chap\xC3\xA9.md", 1234), row("b.md", 1000, true)},
              std::nullopt, out, err);
  EXPECT_EQ(
      slurp(dir / HISTORY_FILE),
      "[\n  {\n    \"date\": \"2026-11-11\",\n    \"total\": 2234,\n    \"counter\": 2,\n"
      "    \"chapters\": {\n      \"chap\\u00e9.md\": 1234,\n      \"b.md\": 1000\n    }\n  }\n]");
  EXPECT_EQ(out.str(),
            "\nLogged 2,234 words for 2026-11-11 -> " + (dir / HISTORY_FILE).string() + "\n\n");
  EXPECT_EQ(err.str(), "");
  // With no activity rules passed, no activity file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / ACTIVITY_FILE));

  // An earlier day stays; the second log of the day replaces the first at the end.
  spill(dir / HISTORY_FILE,
        "[{\"date\": \"2026-11-11\", \"total\": 1}, {\"date\": \"2026-11-10\", \"total\": 2000, "
        "\"source\": \"manual\"}]");
  // Passing activity rules, even empty ones, makes the log also write the activity file.
  log_history(dir / HISTORY_FILE, {row("a.md", 2100)}, activity_rules(Json::object()), out, err);
  History h = load_history(dir / HISTORY_FILE);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(snapshot_date(h[0]), "2026-11-10");
  EXPECT_EQ(h[0]["source"], "manual");
  EXPECT_EQ(snapshot_total(h[1]), 2100);
  EXPECT_TRUE(std::filesystem::exists(dir / ACTIVITY_FILE));
}

TEST(HistoryLog, UnreadableChapterKeepsItsLastSavedCount) {
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  spill(dir / HISTORY_FILE,
        R"([{"date": "2026-11-09", "total": 2358, "chapters": {"a.docx": 2258, "b.md": 100}},)"
        R"( {"date": "2026-11-12", "total": 1, "chapters": {"a.docx": 1}},)"
        R"( {"date": "2026-11-10", "total": 150, "chapters": {"b.md": 150}}])");
  ChapterRow half_saved = row("a.docx", 0);
  half_saved.unreadable = true;
  half_saved.warnings = {"This .docx file could not be opened. It may be password-protected or damaged."};
  ChapterRow fresh = row("c.docx", 0);
  fresh.unreadable = true;
  std::ostringstream out, err;
  // b.md is read fresh at 200, not its stored 150, and c.docx has no saved count, so it is logged
  // at 0: 2258 + 200 + 0 = 2458.
  log_history(dir / HISTORY_FILE, {half_saved, row("b.md", 200), fresh},
              activity_rules(Json::object()), out, err);
  History h = load_history(dir / HISTORY_FILE);
  // The later-dated 2026-11-12 entry stays, so four entries remain, and today's is at index 2, the
  // place it takes when the four dates are in order.
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(snapshot_date(h[2]), "2026-11-11");
  EXPECT_EQ(h[2]["chapters"], (Json{{"a.docx", 2258}, {"b.md", 200}, {"c.docx", 0}}));
  EXPECT_EQ(snapshot_total(h[2]), 2458);
  EXPECT_EQ(out.str(),
            "\n"
            "  ! a.docx could not be read, so its last saved count was logged: 2,258 words from "
            "2026-11-09.\n"
            "  ! c.docx could not be read and has no saved count, so it was logged at 0 words.\n"
            "\nLogged 2,458 words for 2026-11-11 -> " + (dir / HISTORY_FILE).string() + "\n\n");
  EXPECT_EQ(err.str(), "");
}

// Two rows named chap01.md are summed into one entry, 600 + 500 = 1100, so the total is 1100 + 10
// = 1110.
TEST(HistoryLog, ChaptersOfOneNameAreSummed) {
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  std::ostringstream out, err;
  log_history(dir / HISTORY_FILE, {row("chap01.md", 600), row("chap02.md", 10), row("chap01.md", 500)},
              std::nullopt, out, err);
  History h = load_history(dir / HISTORY_FILE);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["chapters"], (Json{{"chap01.md", 1100}, {"chap02.md", 10}}));
  EXPECT_EQ(snapshot_total(h[0]), 1110);
}

// Chapters that could not be read take their counts from a hostile history
// holding thousands of huge ones: the logged total is held within the
// stored-count bound instead of overflowing.
TEST(HistoryLog, TotalOfHugeCarriedCountsIsHeldWithinTheBound) {
  // Each of the 9,000 unreadable files carries 1e300 from the history; each is held at the bound,
  // and their sum is held there too, printed as 1,125,899,906,842,624.
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  constexpr int kFiles = 9000;
  std::string chapters = "{";
  std::vector<ChapterRow> rows;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".md";
    chapters += (i ? ", \"" : "\"") + name + "\": 1e300";
    ChapterRow unreadable = row(name, 0);
    unreadable.unreadable = true;
    rows.push_back(unreadable);
  }
  chapters += "}";
  spill(dir / HISTORY_FILE,
        R"([{"date": "2026-11-10", "total": 1e300, "chapters": )" + chapters + "}]");
  std::ostringstream out, err;
  log_history(dir / HISTORY_FILE, rows, std::nullopt, out, err);
  History h = load_history(dir / HISTORY_FILE);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1]["total"], MAX_STORED_WORDS);
  EXPECT_EQ((*snapshot_chapters(h[1]))["f8999.md"], MAX_STORED_WORDS);
  const std::string logged = "\nLogged 1,125,899,906,842,624 words for 2026-11-11 -> " +
                             (dir / HISTORY_FILE).string() + "\n\n";
  // A warning line per file comes first, so only the tail is compared; the size check keeps substr
  // from being given a wrapped-around start, which would throw.
  ASSERT_GE(out.str().size(), logged.size());
  EXPECT_EQ(out.str().substr(out.str().size() - logged.size()), logged);
  EXPECT_EQ(err.str(), "");
}

// For each name, the count comes from the latest snapshot dated on or before the day, whatever the
// list order; the non-number "x" on 2026-11-06 is skipped, so b keeps 50 from 2026-11-05.
TEST(HistoryLastSaved, LatestCountOnOrBeforeTheDay) {
  History hist = {snap("2026-11-05", 0, {{"a", 5}, {"b", 50}}), snap("2026-11-03", 0, {{"a", 3}, {"c", 30}}),
                  snap("2026-11-09", 0, {{"a", 9}}), snap("2026-11-04", 0), snap("2026-11-06", 0, {{"b", "x"}})};
  std::map<std::string, std::string> dates;
  // The optional map records the date each count was taken from; a day before every snapshot gives
  // an empty map.
  EXPECT_EQ(last_saved_chapters(hist, "2026-11-08", &dates), (Json{{"a", 5}, {"b", 50}, {"c", 30}}));
  EXPECT_EQ(dates, (std::map<std::string, std::string>{{"a", "2026-11-05"}, {"b", "2026-11-05"},
                                                       {"c", "2026-11-03"}}));
  EXPECT_EQ(last_saved_chapters(hist, "2026-11-01"), Json::object());
  EXPECT_EQ(last_saved_chapters(hist, "2026-11-09"), (Json{{"a", 9}, {"b", 50}, {"c", 30}}));  // the day's own entry
}

// Eight chapters of 9,120 words each shrink, seven of them to 0; nine alerts result, six are
// printed and the rest are summed up as "...and 3 more".
TEST(HistoryLog, HeadsUpBlockAndTheHistoryStillWritten) {
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  Json before = Json::object();
  std::vector<ChapterRow> rows;
  for (int i = 1; i <= 8; ++i) {
    std::string name = "chap0" + std::to_string(i) + ".md";
    before[name] = 9120;
    rows.push_back(row(name, i == 1 ? 3004 : 0));
  }
  rows.push_back(row("excluded.md", 50, true));
  write_json_atomic(dir / HISTORY_FILE, Json::array({snap("2026-11-10", 72960, before)}));
  std::ostringstream out, err;
  log_history(dir / HISTORY_FILE, rows, std::nullopt, out, err);
  EXPECT_EQ(out.str(),
            "\n  ! Heads up: 9 things got much smaller since 2026-11-10:\n"
            "    - chap02.md now counts 0 words (it had 9,120)\n"
            "    - chap03.md now counts 0 words (it had 9,120)\n"
            "    - chap04.md now counts 0 words (it had 9,120)\n"
            "    - chap05.md now counts 0 words (it had 9,120)\n"
            "    - chap06.md now counts 0 words (it had 9,120)\n"
            "    - chap07.md now counts 0 words (it had 9,120)\n"
            "    ...and 3 more\n"
            "    If that is not what you meant, open the file before doing anything else; earlier "
            "days are still in the history file, and only today's entry was replaced.\n"
            "\nLogged 3,054 words for 2026-11-11 -> " +
                (dir / HISTORY_FILE).string() + "\n\n");
  // The alerts do not stop the write: the history now holds the earlier day and today.
  EXPECT_EQ(load_history(dir / HISTORY_FILE).size(), 2u);
}

// The cut-off history is copied aside under a time-stamped name, found here by its prefix because
// the stamp depends on the clock, and a new history of one entry is started.
TEST(HistoryLog, DamagedHistoryIsKeptBesideTheNewOne) {
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  spill(dir / HISTORY_FILE, "[{\"date\": \"2026-11-10\", \"tot");
  std::ostringstream out, err;
  log_history(dir / HISTORY_FILE, {row("a.md", 10)}, std::nullopt, out, err);
  std::filesystem::path kept;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().rfind(".tallyleaf_history.json.corrupt-", 0) == 0) {
      kept = entry.path();
    }
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(slurp(kept), "[{\"date\": \"2026-11-10\", \"tot");
  EXPECT_EQ(err.str(),
            "Warning: " + (dir / HISTORY_FILE).string() +
                " is corrupt; starting fresh.\nWarning: the damaged history was kept as " +
                kept.string() + "; a new history is started.\n");
  EXPECT_EQ(load_history(dir / HISTORY_FILE).size(), 1u);
}

// Stands in for the read call and fails every time with EIO.
ssize_t failing_read(int, void*, size_t) {
  errno = EIO;
  return -1;
}
// Stands in for rename and fails every time with ENOSPC, so the finished temporary file cannot
// replace the history.
int failing_rename(const char*, const char*) {
  errno = ENOSPC;
  return -1;
}

// Restores the system-call table at the end of a test.
class HistoryFaults : public ::testing::Test {
 protected:
  // Its destructor puts back the table saved at construction, even when an assertion ends the test
  // early.
  testing::ScopedFileOps ops_;  // the table before the test
};

// A read that fails must throw instead of being taken as damage; otherwise the log would start
// fresh and write over the history.
TEST_F(HistoryFaults, UnreadableOrUnwritableHistoryReachesTheCaller) {
  ScratchFolder dir;
  TodayIs today("2026-11-11");
  const std::string old = R"([{"date": "2026-11-10", "total": 5}])";
  spill(dir / HISTORY_FILE, old);
  std::ostringstream out, err;
  file_ops().read = failing_read;
  EXPECT_THROW(load_history(dir / HISTORY_FILE, err), std::filesystem::filesystem_error);
  EXPECT_THROW(log_history(dir / HISTORY_FILE, {row("a.md", 9)}, std::nullopt, out, err),
               std::filesystem::filesystem_error);
  // The table is reset between cases so that each one fails a single call only.
  file_ops() = default_file_ops();
  file_ops().rename = failing_rename;
  EXPECT_THROW(log_history(dir / HISTORY_FILE, {row("a.md", 9)}, std::nullopt, out, err),
               std::filesystem::filesystem_error);
  file_ops() = default_file_ops();
  // After both failures the old history is unchanged and nothing was printed, since the "Logged"
  // line comes only after a successful write.
  EXPECT_EQ(slurp(dir / HISTORY_FILE), old);
  EXPECT_EQ(out.str(), "");
}

// With no history file only the hint is printed.
TEST(HistoryShow, TableAndPace) {
  ScratchFolder dir;
  std::ostringstream out, err;
  show_history(dir / HISTORY_FILE, out, err);
  EXPECT_EQ(out.str(), "\nNo history yet. Log a snapshot first.\n\n");

  // The saved exclusion of notes.md lowers 2026-11-01 to 10000 - 1200 = 8800; 2026-11-02 lists no
  // chapters and stays 9,000, a change of +200.
  save_excluded(dir.path(), {"notes.md"});
  write_json_atomic(dir / HISTORY_FILE,
                    Json::array({snap("2026-11-01", 10000, {{"a.md", 8800}, {"notes.md", 1200}}),
                                 snap("2026-11-02", 9000), snap("2026-11-04", 1234567)}));
  std::ostringstream shown;
  show_history(dir / HISTORY_FILE, shown, err);
  // The pace spans the dates, not the entries: (1,234,567 - 8,800) / 3 days from 11-01 to 11-04 =
  // 408,589.
  EXPECT_EQ(shown.str(),
            "\nDate              Total    Change\n"
            "---------------------------------\n"
            "2026-11-01        8,800          \n"
            "2026-11-02        9,000      +200\n"
            "2026-11-04    1,234,567 +1,225,567\n"
            "---------------------------------\n"
            "Average pace: 408,589 words/day over 3 day(s)\n\n");
}

// One snapshot prints no pace line; two on the same day still count as one day; a half-way result
// is rounded to the even number, both above and below zero.
TEST(HistoryShow, PaceEdgeCases) {
  ScratchFolder dir;
  struct Case {
    Json hist;
    std::string pace_line;  // empty: no pace line
  };
  const Case cases[] = {
      {Json::array({snap("2026-11-01", 500)}), ""},
      {Json::array({snap("2026-11-01", 500), snap("2026-11-02", 1500)}),
       "Average pace: 1,000 words/day over 1 day(s)\n"},
      {Json::array({snap("2026-11-01", 500), snap("2026-11-01", 1500)}),
       "Average pace: 1,000 words/day over 1 day(s)\n"},
      // 5 words over 2 days is 2.5, which goes to the even 2; -5 to -2.
      {Json::array({snap("2026-11-01", 500), snap("2026-11-03", 505)}),
       "Average pace: 2 words/day over 2 day(s)\n"},
      {Json::array({snap("2026-11-01", 505), snap("2026-11-03", 500)}),
       "Average pace: -2 words/day over 2 day(s)\n"},
  };
  for (const Case& c : cases) {
    write_json_atomic(dir / HISTORY_FILE, c.hist);
    std::ostringstream out, err;
    show_history(dir / HISTORY_FILE, out, err);
    std::string text = out.str();
    size_t pos = text.find("Average pace");
    if (c.pace_line.empty()) {
      EXPECT_EQ(pos, std::string::npos) << text;
    } else {
      ASSERT_NE(pos, std::string::npos) << text;
      EXPECT_EQ(text.substr(pos), c.pace_line + "\n");
    }
  }
}

// Against 800, 350 raises no alert and 299 does; a.md gone while a2.md appears at 800 raises
// nothing, but at 801 a.md is reported gone.
TEST(HistoryShrinkAlerts, ChaptersRenamesAndTheBook) {
  Date today = *parse_date("2026-11-11");
  History hist = {snap("2026-11-10", 0, {{"a.md", 800}, {"b.md", 800}, {"c.md", 1000}})};
  auto texts = [&](std::vector<ChapterRow> rows) {
    std::vector<std::string> out;
    for (const ShrinkAlert& a : shrink_alerts(rows, hist, today)) out.push_back(a.text);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(texts({row("a.md", 350), row("b.md", 800), row("c.md", 1000)}), V{});
  EXPECT_EQ(texts({row("a.md", 299), row("b.md", 800), row("c.md", 1000)}),
            V{"a.md fell from 800 to 299 words"});
  EXPECT_EQ(texts({row("a2.md", 800), row("b.md", 800), row("c.md", 1000)}), V{});
  EXPECT_EQ(texts({row("a2.md", 801), row("b.md", 800), row("c.md", 1000)}),
            V{"a.md is gone (it had 800 words)"});
  // With a and c at 0 and b at 100, the zero-count alerts come first, then the book total (2600 to
  // 100, "danger"), then b's shrink as a "warn".
  std::vector<ShrinkAlert> alerts =
      shrink_alerts({row("a.md", 0), row("b.md", 100), row("c.md", 0)}, hist, today);
  ASSERT_EQ(alerts.size(), 4u);
  EXPECT_EQ(alerts[0].text, "a.md now counts 0 words (it had 800)");
  EXPECT_EQ(alerts[1].text, "c.md now counts 0 words (it had 1,000)");
  EXPECT_EQ(alerts[2].text, "the book fell from 2,600 to 100 words");
  EXPECT_EQ(alerts[3].kind, "shrunk");
  EXPECT_EQ(alerts[3].severity, "warn");
  EXPECT_EQ(to_json(alerts[2]).dump(),
            R"({"kind":"total","severity":"danger","before":2600,"after":100,)"
            R"("since":"2026-11-10","text":"the book fell from 2,600 to 100 words"})");
  EXPECT_EQ(to_json(alerts[0])["file"], "a.md");
}

// Rows sharing a name are summed before the comparison: 600 + 600 matches the 1,200 and raises
// nothing, while 300 + 200 = 500 is a fall.
TEST(HistoryShrinkAlerts, ChaptersOfOneNameAreSummed) {
  Date today = *parse_date("2026-11-11");
  History hist = {snap("2026-11-10", 0, {{"chap01.md", 1200}})};
  EXPECT_TRUE(shrink_alerts({row("chap01.md", 600), row("chap01.md", 600)}, hist, today).empty());
  std::vector<ShrinkAlert> alerts = shrink_alerts({row("chap01.md", 300), row("chap01.md", 200)}, hist, today);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "chap01.md fell from 1,200 to 500 words");
}

// The future 2026-11-12 entry and today's autosave are passed over, so 2026-11-10 (4,000 words) is
// the reference and 100 words raises two alerts.
TEST(HistoryShrinkAlerts, AutosaveOfTodayIsNeverTheReference) {
  Date today = *parse_date("2026-11-11");
  History hist = {snap("2026-11-09", 0, {{"a.md", 5000}}), snap("2026-11-10", 0, {{"a.md", 4000}}),
                  snap("2026-11-11", 0, {{"a.md", 100}}, "auto"),
                  snap("2026-11-12", 0, {{"a.md", 1}})};
  const Snapshot* ref = reference_snapshot(hist, today);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(snapshot_date(*ref), "2026-11-10");
  EXPECT_EQ(shrink_alerts({row("a.md", 100)}, hist, today).size(), 2u);
  // Marked manual, today's own entry becomes the reference, and 100 against 100 raises nothing.
  hist[2]["source"] = "manual";
  EXPECT_EQ(snapshot_date(*reference_snapshot(hist, today)), "2026-11-11");
  EXPECT_TRUE(shrink_alerts({row("a.md", 100)}, hist, today).empty());
  // A lone snapshot without a chapters map gives no reference at all.
  EXPECT_EQ(reference_snapshot({snap("2026-11-10", 5)}, today), nullptr);
}

}  // namespace
}  // namespace tallyleaf
