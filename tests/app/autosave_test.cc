// Autosave with every outcome and hold rule, the history file's backups and
// damaged copies, the snapshot by hand with its log, and the history write
// surviving a killed process.
#include "app/services/autosave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "app/services/resets.h"
#include "app/services/store.h"
#include "support/scoped_file_ops.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

// The open demo's record.
Json& demo_record() { return dynamic_cast<DemoStore&>(*project_state().store).record(); }

using testing::ServiceTest;
using testing::snapshot;

// Builds the counted-chapter rows from name and word pairs in the given order, leaving every other
// ChapterRow field at its default.
std::vector<ChapterRow> rows_of(std::initializer_list<std::pair<const char*, long long>> list) {
  std::vector<ChapterRow> rows;
  for (const auto& [file, words] : list) {
    ChapterRow row;
    row.file = file;
    row.words = words;
    rows.push_back(row);
  }
  return rows;
}

// One row of the hold table; an empty reason means hold_reason must accept the reading.
struct HoldCase {
  const char* name;                    // what the case shows
  std::vector<ChapterRow> rows;        // the counted chapters now
  History hist;                        // the history with exclusions applied
  std::optional<std::string> reason;   // the expected hold reason
};

// Today is pinned to 2026-11-11, so the reference entry is either today's or the latest earlier
// date. The numbers fix the edges: 40,000 to 30,000 is exactly three quarters and passes, and
// 29,000 is held. 19,000 to 14,000 (below 14,250) is held, but 20,000 to 15,000 (exactly 15,000)
// passes. 6,000 to 1,500 falls below three quarters but passes, because the drop is 4,500 words,
// under 5,000.
TEST(HoldReason, FollowsTheTableOfFailedReadings) {
  testing::ScopedToday day("2026-11-11");
  const Json one = Json{{"a.md", 1}};
  // A one-entry history dated the day before the pinned today, with a.md holding the whole total,
  // so only the total drives the case.
  auto ref = [](long long total, const char* date = "2026-11-10") {
    return History{snapshot(date, total, Json{{"a.md", total}})};
  };
  const std::vector<HoldCase> cases = {
      {"no chapter files", {}, {}, "no chapter files were found"},
      {"no reference", rows_of({{"a.md", 0}}), {}, std::nullopt},
      {"fell below three quarters", rows_of({{"a.md", 29000}}), ref(40000), "the total fell from 40,000 to 29,000 words"},
      {"above three quarters", rows_of({{"a.md", 31000}}), ref(40000), std::nullopt},
      {"exactly three quarters", rows_of({{"a.md", 30000}}), ref(40000), std::nullopt},
      {"a drop of 5,000 from 19,000", rows_of({{"a.md", 14000}}), ref(19000), "the total fell from 19,000 to 14,000 words"},
      {"a drop of 5,000 from 20,000", rows_of({{"a.md", 15000}}), ref(20000), std::nullopt},
      {"a drop under 5,000 words", rows_of({{"a.md", 1500}}), ref(6000), std::nullopt},
      {"three chapters fall to 0",
       rows_of({{"a.md", 0}, {"b.md", 0}, {"c.md", 0}, {"d.md", 500}}),
       History{snapshot("2026-11-10", 800, Json{{"a.md", 100}, {"b.md", 100}, {"c.md", 100}, {"d.md", 500}})},
       "a.md and 2 more now counts 0 words"},
      {"one chapter falls to 0", rows_of({{"b.md", 0}, {"a.md", 7}}),
       History{snapshot("2026-11-10", 107, Json{{"a.md", 7}, {"b.md", 100}})}, "b.md now counts 0 words"},
      {"a chapter that had 0 words still has 0", rows_of({{"a.md", 0}, {"b.md", 10}}),
       History{snapshot("2026-11-10", 10, Json{{"a.md", 0}, {"b.md", 10}})}, std::nullopt},
      {"today's entry is the reference", rows_of({{"a.md", 20000}}),
       History{snapshot("2026-11-11", 20000, one), snapshot("2026-11-10", 90000)}, std::nullopt},
      {"the latest day before today otherwise", rows_of({{"a.md", 20000}}),
       History{snapshot("2026-11-09", 20000), snapshot("2026-11-10", 90000), snapshot("2026-11-12", 20000)},
       "the total fell from 90,000 to 20,000 words"},
  };
  // Streaming the name makes a failing row identify itself, since the loop runs every case under
  // one test.
  for (const HoldCase& c : cases) {
    EXPECT_EQ(hold_reason(c.rows, c.hist), c.reason) << c.name;
  }
}

// Gives the autosave tests their own fixture name over ServiceTest, with nothing added.
class AutosaveTest : public ServiceTest {};

// Opening the folder makes the first save itself, with reason "open" and a null detail, so one
// history entry exists before any autosave call.
TEST_F(AutosaveTest, SavesTodayThenAnswersUnchangedAndKeepsTheLastSave) {
  chapter("chap01.md", 120);
  chapter("chap02.md", 80);
  open_project(book().string());  // the opening save
  Json last = auto_record().last;
  ASSERT_EQ(last["status"], "saved");
  EXPECT_EQ(last["reason"], "open");
  EXPECT_EQ(last["total"], 200);
  EXPECT_TRUE(last["detail"].is_null());

  Json hist = history();
  ASSERT_EQ(hist.size(), 1u);
  const Json& entry = hist[0];
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  // The keys must come back in exactly this order, which is not alphabetical, so the stored entry
  // keeps the order it was written in.
  EXPECT_EQ(keys, (std::vector<std::string>{"date", "total", "counter", "chapters", "source", "saved_at"}));
  EXPECT_EQ(entry["date"], today());
  EXPECT_EQ(entry["total"], 200);
  EXPECT_EQ(entry["source"], "auto");
  EXPECT_EQ(entry["chapters"], (Json{{"chap01.md", 120}, {"chap02.md", 80}}));

  // An unchanged answer must not raise rev, and the status keeps reporting the earlier "saved"
  // outcome rather than "unchanged".
  const long long rev = auto_record().rev;
  Json again = autosave("hidden");
  EXPECT_EQ(again["status"], "unchanged");
  EXPECT_EQ(again["reason"], "hidden");
  EXPECT_EQ(again["total"], 200);
  EXPECT_EQ(auto_record().rev, rev);
  EXPECT_EQ(autosave_status()["last"]["status"], "saved");

  // The activity checkpoint is booked beside it.
  Json activity = data_file(ACTIVITY_FILE);
  // The activity file records the same per-chapter counts as its last checkpoint.
  ASSERT_TRUE(activity.is_object());
  EXPECT_EQ(activity["last"]["chapters"], (Json{{"chap01.md", 120}, {"chap02.md", 80}}));

  // A new chapter is a change, though every other chapter reads as saved.
  chapter("chap03.md", 30);
  // Added files alone count as a change: chap01 and chap02 still match the saved entry, yet the
  // answer is "saved".
  EXPECT_EQ(autosave("change")["status"], "saved");
}

// The history holds an entry dated day_before(-1), one day after today. Today's new entry must
// still land at index 0, ahead of that later-dated one.
TEST_F(AutosaveTest, TodaysEntryGoesBeforeALaterOneLeftByAClockSetBack) {
  chapter("chap01.md", 10);
  testing::spill_json(book() / HISTORY_FILE, Json::array({snapshot(day_before(-1), 5)}));
  open_book();
  EXPECT_EQ(autosave("change")["status"], "saved");
  Json hist = history();
  ASSERT_EQ(hist.size(), 2u);
  EXPECT_EQ(hist[0]["date"], today());
  EXPECT_EQ(hist[1]["date"], day_before(-1));
}

// The answer's total counts only chap01 (100), while the stored entry totals every chapter (150).
// A second call then compares equal and answers "unchanged".
TEST_F(AutosaveTest, ExcludedChaptersAreStoredButNotCounted) {
  chapter("chap01.md", 100);
  chapter("chap02.md", 50);
  save_excluded(book(), {"chap02.md"});
  open_book();
  Json out = autosave("change");
  EXPECT_EQ(out["status"], "saved");
  EXPECT_EQ(out["total"], 100);
  EXPECT_EQ(history()[0]["total"], 150);
  EXPECT_EQ(autosave("change")["status"], "unchanged");
}

// Both cases answer an object holding only the status, with no reason or total.
TEST_F(AutosaveTest, AnswersIdleForNothingOpenAndForTheDemo) {
  EXPECT_EQ(autosave(), (Json{{"status", "idle"}}));
  open_demo();
  EXPECT_EQ(autosave("close"), (Json{{"status", "idle"}}));
}

// With autosave off, nothing is recorded and no history file appears. Switching it back on saves
// at once with reason "enabled".
TEST_F(AutosaveTest, SwitchedOffAnswersOffWithoutKeepingIt) {
  chapter("chap01.md", 10);
  open_book();
  Json cfg = load_cfg();
  cfg["autosave"] = false;
  save_cfg(cfg);
  Json out = autosave("nightly");
  EXPECT_EQ(out["status"], "off");
  EXPECT_TRUE(out["total"].is_null());
  EXPECT_TRUE(auto_record().last.is_null());
  EXPECT_TRUE(history().is_null());

  Json status = set_autosave(true);
  EXPECT_TRUE(status["enabled"]);
  EXPECT_EQ(status["last"]["status"], "saved");
  EXPECT_EQ(status["last"]["reason"], "enabled");
}

// Yesterday both chapters had 100 words; chap02 now reads 0, so the reading is held. The answer
// still reports the counted total of 100, becomes the last record, and the history bytes stay as
// they were.
TEST_F(AutosaveTest, HoldsAFailedReadingAndLeavesTheHistoryAlone) {
  chapter("chap01.md", 100);
  chapter("chap02.md", 100);
  testing::spill_json(book() / HISTORY_FILE,
                      Json::array({snapshot(day_before(1), 200, Json{{"chap01.md", 100}, {"chap02.md", 100}})}));
  const std::string before = read_data_file(book() / HISTORY_FILE);
  chapter("chap02.md", 0);
  open_book();
  Json out = autosave("change");
  EXPECT_EQ(out["status"], "held");
  EXPECT_EQ(out["detail"], "chap02.md now counts 0 words");
  EXPECT_EQ(out["total"], 100);
  EXPECT_EQ(auto_record().last, out);
  EXPECT_EQ(read_data_file(book() / HISTORY_FILE), before);
}

// With the only chapter gone, the hold reports a total of 0.
TEST_F(AutosaveTest, HoldsAnEmptyFolder) {
  chapter("chap01.md", 10);
  open_book();
  std::filesystem::remove(book() / "chap01.md");
  Json out = autosave("change");
  EXPECT_EQ(out["status"], "held");
  EXPECT_EQ(out["detail"], "no chapter files were found");
  EXPECT_EQ(out["total"], 0);
}

// Removing today's entry backs the history up first, as the returned backup name shows, and then
// pauses autosave for the day. A snapshot by hand clears the last record and lifts the pause. The
// chapter is changed to 12 words so the next autosave has a change to save.
TEST_F(AutosaveTest, PausedAfterTodaysSnapshotIsRemovedUntilASnapshotByHand) {
  chapter("chap01.md", 10);
  open_project(book().string());
  Json removed = delete_today_snapshot();
  EXPECT_EQ(removed["backups"], Json::array({".tallyleaf_history.json.bak"}));
  Json out = autosave("change");
  EXPECT_EQ(out["status"], "paused");
  EXPECT_EQ(out["detail"],
            "You removed today's snapshot, so autosave is paused until tomorrow. Saving a snapshot yourself turns it "
            "back on.");
  EXPECT_EQ(out["total"], 10);

  Json report = run_snapshot(false);
  EXPECT_TRUE(report["saved"]);
  EXPECT_TRUE(auto_record().last.is_null());
  chapter("chap01.md", 12);
  EXPECT_EQ(autosave("change")["status"], "saved");
}

// The first save creates the history, so there is no earlier content to copy. The first save of a
// day that finds an existing file keeps its prior content in the backup. Later saves that day
// leave that copy alone.
TEST_F(AutosaveTest, BacksTheHistoryUpOncePerFilePerDay) {
  chapter("chap01.md", 10);
  open_project(book().string());  // creates the history: nothing to back up yet
  const std::filesystem::path autobak = book() / (std::string(HISTORY_FILE) + AUTOBAK);
  EXPECT_FALSE(std::filesystem::exists(autobak));

  const std::string first = read_data_file(book() / HISTORY_FILE);
  chapter("chap01.md", 20);
  EXPECT_EQ(autosave()["status"], "saved");
  EXPECT_EQ(read_data_file(autobak), first);
  chapter("chap01.md", 30);
  EXPECT_EQ(autosave()["status"], "saved");
  EXPECT_EQ(read_data_file(autobak), first) << "the second save of the day keeps the first copy";

  // The next writing day backs it up again.
  const std::string third = read_data_file(book() / HISTORY_FILE);
  {
    // The service lock is held around the direct write_history call, and today is moved one past
    // the configured writing day. This makes the write the first of a new day, so the backup is
    // refreshed with the content from before it.
    ServiceLock lock(service_lock());
    testing::ScopedToday tomorrow((writing_day(load_cfg()) + 1).iso().c_str());
    write_history(book() / HISTORY_FILE, History{snapshot(today(), 1)});
  }
  EXPECT_EQ(read_data_file(autobak), third);
}

// The history here is a JSON object rather than a list, so it is moved aside under a .corrupt-
// name and a fresh list starts with today's entry.
TEST_F(AutosaveTest, SetsADamagedHistoryAsideAndStartsANewList) {
  chapter("chap01.md", 10);
  book_file(HISTORY_FILE, R"({"date": "2026-11-01"})");
  open_book();
  EXPECT_EQ(autosave()["status"], "saved");
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(book())) {
    std::string name = e.path().filename().string();
    if (name.starts_with(std::string(HISTORY_FILE) + ".corrupt-")) copies.push_back(name);
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read_data_file(book() / copies[0]), R"({"date": "2026-11-01"})");
  // Only the length is compared against the template, because the stamp depends on the clock.
  EXPECT_EQ(copies[0].size(), std::string(".tallyleaf_history.json.corrupt-YYYYmmdd-HHMMSS").size());
  Json hist = history();
  ASSERT_EQ(hist.size(), 1u);
  EXPECT_EQ(hist[0]["date"], today());
}

// The same damaged content read twice yields one copy. A second damaged content within the same
// second gets another copy rather than overwriting the first. The lambda returns the copies'
// contents, sorted, so the check ignores file names.
TEST_F(AutosaveTest, KeepsOneCopyPerDamagedContentAndNeverOverwritesOne) {
  const std::filesystem::path path = book() / HISTORY_FILE;
  auto copies = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(book())) {
      std::string name = e.path().filename().string();
      if (name.find(".corrupt-") != std::string::npos) names.push_back(read_data_file(e.path()));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  book_file(HISTORY_FILE, "{broken");
  // read_history answers an empty list for damaged content; each call builds a fresh FolderStore.
  EXPECT_TRUE(app::FolderStore(book().string()).read_history().empty());
  EXPECT_TRUE(app::FolderStore(book().string()).read_history().empty());
  EXPECT_EQ(copies(), std::vector<std::string>{"{broken"});
  // A second damaged content met within the same second gets a name of its own.
  book_file(HISTORY_FILE, "[1,");
  EXPECT_TRUE(app::FolderStore(book().string()).read_history().empty());
  EXPECT_EQ(copies(), (std::vector<std::string>{"[1,", "{broken"}));
}

// FileOps entries that fail for the history file only.
std::string g_failing_path;
// The errno reported by the failing hooks, chosen per test.
int g_failing_errno = 0;
// Fails only when the opened path matches the history path exactly; every other open goes to the
// system call.
int open_failing(const char* path, int flags, mode_t mode) {
  if (g_failing_path == path) {
    errno = g_failing_errno;
    return -1;
  }
  return ::open(path, flags, mode);
}
// Matches on the rename target, so the temporary file is written normally and only the final move
// into place fails.
int rename_failing(const char* from, const char* to) {
  if (g_failing_path == to) {
    errno = g_failing_errno;
    return -1;
  }
  return ::rename(from, to);
}

// Records which path fails and with which errno. Each test then installs open_failing or
// rename_failing into file_ops() itself, within the same scope.
class FailingFileOps : public testing::ScopedFileOps {
 public:
  FailingFileOps(const std::filesystem::path& path, int err) {
    g_failing_path = path.string();
    g_failing_errno = err;
  }
};

// The read error carries the system's message text, still reports the counted total of 10, and is
// kept as the last record. The history file stays byte for byte as before.
TEST_F(AutosaveTest, AHistoryThatCannotBeReadAnswersErrorAndIsNotWrittenOver) {
  chapter("chap01.md", 10);
  testing::spill_json(book() / HISTORY_FILE, Json::array({snapshot(day_before(1), 10)}));
  const std::string before = read_data_file(book() / HISTORY_FILE);
  open_book();
  {
    FailingFileOps fail(book() / HISTORY_FILE, EACCES);
    file_ops().open = open_failing;
    Json out = autosave("change");
    EXPECT_EQ(out["status"], "error");
    EXPECT_EQ(out["detail"], "Could not read .tallyleaf_history.json: Permission denied.");
    EXPECT_EQ(out["total"], 10);
    EXPECT_EQ(auto_record().last["status"], "error");
  }
  EXPECT_EQ(read_data_file(book() / HISTORY_FILE), before);
}

// A folder at the history path is reported as a read error and is left where it is.
TEST_F(AutosaveTest, AHistoryThatIsAFolderAnswersError) {
  chapter("chap01.md", 10);
  std::filesystem::create_directory(book() / HISTORY_FILE);
  open_book();
  Json out = autosave("change");
  EXPECT_EQ(out["status"], "error");
  EXPECT_EQ(out["detail"], "Could not read .tallyleaf_history.json: Is a directory.");
  EXPECT_TRUE(std::filesystem::is_directory(book() / HISTORY_FILE));
}

// A failed final rename must leave neither a history file nor the .tmp file behind. Once the
// hook's scope ends, the next autosave saves normally.
TEST_F(AutosaveTest, AFailedWriteAnswersErrorWithTheSystemsWords) {
  chapter("chap01.md", 10);
  open_book();
  {
    FailingFileOps fail(book() / HISTORY_FILE, ENOSPC);
    file_ops().rename = rename_failing;
    Json out = autosave("change");
    EXPECT_EQ(out["status"], "error");
    EXPECT_EQ(out["detail"], "Could not save .tallyleaf_history.json: No space left on device.");
  }
  EXPECT_FALSE(std::filesystem::exists(book() / HISTORY_FILE));
  EXPECT_FALSE(std::filesystem::exists(book() / (std::string(HISTORY_FILE) + ".tmp")));
  EXPECT_EQ(autosave("change")["status"], "saved");
}

// With nothing open, autosnap opens the folder named in the settings and saves with reason
// "nightly". An empty folder setting raises ServiceError instead.
TEST_F(AutosaveTest, NightlySaveOpensTheConfiguredFolder) {
  chapter("chap01.md", 10);
  Json cfg = load_cfg();
  cfg["dir"] = book().string();
  save_cfg(cfg);
  Json out = autosnap(std::nullopt);
  EXPECT_EQ(out["status"], "saved");
  EXPECT_EQ(out["reason"], "nightly");
  EXPECT_EQ(project_info()["root_dir"], book().string());

  cfg = load_cfg();
  cfg["dir"] = "";
  save_cfg(cfg);
  try {
    autosnap(std::nullopt);
    FAIL() << "an empty folder setting must be refused";
  } catch (const ServiceError& e) {
    EXPECT_EQ(e.detail(), "No manuscript folder yet. Open one in TallyLeaf first, or pass -d FOLDER.");
  }
}

// chap02 counts 3 words and reports its five-word comment as not counted, so the total is 1,200 +
// 3 = 1,203. Against the 900-word entry the change is +303. Only chap01 (+300) is listed, since
// chap02 stayed at 3.
TEST_F(AutosaveTest, SnapshotByHandWritesItsLog) {
  chapter("chap01.md", 1200);
  book_file("chap02.md", "Some words here.\n\n<!-- a comment of five words -->\n");
  testing::spill_json(book() / HISTORY_FILE,
                      Json::array({snapshot(day_before(2), 900, Json{{"chap01.md", 900}, {"chap02.md", 3}})}));
  open_book();
  const long long rev = auto_record().rev;
  Json report = run_snapshot(true);
  EXPECT_EQ(report["status"], "success");
  EXPECT_FALSE(report["saved"]);
  // Each rule line of the log is 62 equals signs.
  const std::string rule(62, '=');
  const std::vector<std::string> expected = {rule,
                                             "  Snapshot (DRY RUN)",
                                             "  Directory: " + book().string(),
                                             rule,
                                             "",
                                             "  Chapters counted : 2",
                                             "  Total words      : 1,203",
                                             "  Not counted      : 5 words of notes/comments",
                                             "  Last snapshot    : " + day_before(2) + " (900 words)",
                                             "  Change           : +303 words",
                                             "",
                                             "  Biggest chapter changes:",
                                             "    chap01.md  +300",
                                             "",
                                             "  Dry run: nothing was written.",
                                             "",
                                             "  Done."};
  EXPECT_EQ(report["lines"].get<std::vector<std::string>>(), expected);
  std::string joined;
  // Joins the lines with newlines, without a leading one, which is the form the report's output
  // must take.
  for (const std::string& line : expected) joined += (joined.empty() && &line == &expected[0] ? "" : "\n") + line;
  EXPECT_EQ(report["output"], joined);
  const Json& result = report["result"];
  EXPECT_EQ(result["previous"], (Json{{"date", day_before(2)}, {"total", 900}}));
  EXPECT_EQ(result["change"], 303);
  EXPECT_EQ(result["changes"], Json::array({Json{{"file", "chap01.md"}, {"delta", 300}}}));
  EXPECT_EQ(result["where"], book().string());
  EXPECT_EQ(result["file"], HISTORY_FILE);
  // A dry run leaves both the history and the revision counter untouched.
  EXPECT_EQ(history().size(), 1u) << "a dry run writes nothing";
  EXPECT_EQ(auto_record().rev, rev);

  // A real save appends today's entry after the older one, marks it "manual", and raises rev by
  // exactly one.
  report = run_snapshot(false);
  EXPECT_TRUE(report["saved"]);
  EXPECT_EQ(report["lines"][1], "  Snapshot (SAVING)");
  // The "Saved to" line is third from the end, followed by a blank line and "Done.".
  EXPECT_EQ(report["lines"][report["lines"].size() - 3], "  Saved to .tallyleaf_history.json for " + today() + ".");
  Json hist = history();
  ASSERT_EQ(hist.size(), 2u);
  EXPECT_EQ(hist[1]["source"], "manual");
  EXPECT_EQ(hist[1]["total"], 1203);
  EXPECT_EQ(auto_record().rev, rev + 1);
}

// With no history, the log says this is the first snapshot and leaves previous and change null. A
// stored 3,100-word chap01 against today's 100 then produces the shrink warning and a change of
// -3,000.
TEST_F(AutosaveTest, SnapshotByHandWarnsAboutShrunkChaptersAndSaysWhenItIsTheFirst) {
  chapter("chap01.md", 100);
  open_book();
  Json first = run_snapshot(true);
  const auto lines = first["lines"].get<std::vector<std::string>>();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  Last snapshot    : none yet (this will be the first)"),
            lines.end());
  EXPECT_TRUE(first["result"]["previous"].is_null());
  EXPECT_TRUE(first["result"]["change"].is_null());

  testing::spill_json(book() / HISTORY_FILE, Json::array({snapshot(day_before(1), 3100, Json{{"chap01.md", 3100}})}));
  Json shrunk = run_snapshot(true);
  const auto warned = shrunk["lines"].get<std::vector<std::string>>();
  auto at = std::find(warned.begin(), warned.end(), "  WARNING: these look much smaller than your last snapshot:");
  ASSERT_NE(at, warned.end());
  // Each chapter named in the warning appears on the next line as an indented list item.
  EXPECT_TRUE((at + 1)->starts_with("    - "));
  EXPECT_FALSE(shrunk["result"]["alerts"].empty());
  EXPECT_EQ(std::find(warned.begin(), warned.end(), "  Change           : -3,000 words") != warned.end(), true);
}

// The demo's snapshot stays in its in-memory record under the service lock. The new entry has no
// source or saved_at field, and there is a single entry for that date.
TEST_F(AutosaveTest, SnapshotByHandOfTheDemoStaysInMemory) {
  open_demo();
  Json report = run_snapshot(false);
  EXPECT_TRUE(report["saved"]);
  EXPECT_EQ(report["lines"][2], "  Directory: (demo project - kept in memory)");
  EXPECT_EQ(report["result"]["where"], "memory (demo project)");
  ServiceLock lock(service_lock());
  const Json& hist = demo_record()["hist"];
  const Json& added = hist.back();
  EXPECT_EQ(added["date"], "2026-11-11");
  EXPECT_FALSE(added.contains("source"));
  EXPECT_FALSE(added.contains("saved_at"));
  EXPECT_EQ(std::count_if(hist.begin(), hist.end(), [](const Json& s) { return s["date"] == "2026-11-11"; }), 1);
}

// A child process that is killed at one step of a history write.
enum class KillAt { kWrite, kFileSync, kRename, kFolderSync };

// Set only in the forked child, to choose where it kills itself.
KillAt g_kill_at;
// Counts fsync calls in the child: the first is taken as the temporary file's sync and the second
// as the folder's.
int g_syncs = 0;
// Writes half the buffer and then kills the process, so a truncated temporary file is left on
// disk.
ssize_t write_then_die(int fd, const void* data, size_t size) {
  if (g_kill_at == KillAt::kWrite) {
    ssize_t n = ::write(fd, data, size / 2);  // half the new file reaches it
    (void)n;
    ::kill(::getpid(), SIGKILL);
  }
  return ::write(fd, data, size);
}
// Kills the process on the first fsync for kFileSync or the second for kFolderSync, before that
// sync runs.
int fsync_then_die(int fd) {
  ++g_syncs;
  if ((g_kill_at == KillAt::kFileSync && g_syncs == 1) || (g_kill_at == KillAt::kFolderSync && g_syncs == 2)) {
    ::kill(::getpid(), SIGKILL);
  }
  return ::fsync(fd);
}
// Kills the process before the rename, so the temporary file never replaces the history.
int rename_then_die(const char* from, const char* to) {
  if (g_kill_at == KillAt::kRename) ::kill(::getpid(), SIGKILL);
  return ::rename(from, to);
}

// Each case starts from the old file, then forks a child that dies at one step of writing the new
// list. The parent checks that the history still parses. It must hold the old list for deaths up
// to the rename, and the new list once the rename has run, which is the kFolderSync case.
TEST_F(AutosaveTest, AKilledWriteLeavesTheOldFileOrTheNewOne) {
  const std::filesystem::path path = book() / HISTORY_FILE;
  const History old_hist = {snapshot(day_before(2), 100), snapshot(day_before(1), 200)};
  History new_hist = old_hist;
  // Adds 300 entries, one per day from 2001-01-01, to the two old ones, making the new content
  // large enough for the half write to truncate it.
  for (int i = 0; i < 300; ++i) new_hist.push_back(snapshot((Date::from_ymd(2001, 1, 1) + i).iso(), i));
  struct Case {
    KillAt at;        // where the process dies
    bool new_file;    // whether the new list is there afterwards
  };
  for (const Case& c : {Case{KillAt::kWrite, false}, Case{KillAt::kFileSync, false}, Case{KillAt::kRename, false},
                        Case{KillAt::kFolderSync, true}}) {
    testing::spill_json(path, Json(old_hist));
    // Writing the old list once makes that day's backup here, so the child performs only the write
    // under test.
    write_history(path, old_hist);  // the day's backup is made here: only the write itself is under test
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      g_kill_at = c.at;
      g_syncs = 0;
      file_ops().write = write_then_die;
      file_ops().fsync = fsync_then_die;
      file_ops().rename = rename_then_die;
      write_history(path, new_hist);
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The child must have died by SIGKILL; a normal exit would mean the hooked step was never
    // reached.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::optional<Json> now = parse_json_fast(read_data_file(path));
    ASSERT_TRUE(now.has_value()) << "the history must never be left broken";
    EXPECT_EQ(*now, Json(c.new_file ? new_hist : old_hist));
    std::error_code ec;
    // Removes any leftover temporary file without throwing when none exists, so the next case
    // starts clean.
    std::filesystem::remove(std::string(path) + ".tmp", ec);
  }
}

}  // namespace
}  // namespace tallyleaf::app

namespace tallyleaf::testing {
namespace {

// chap02.docx cannot be read as a document, so today's snapshot keeps its last saved count of 500
// and the total stays at 620. The settings require two chapters matching chap*. Index 1 is today's
// entry, after yesterday's.
TEST_F(ServiceTest, ASnapshotKeepsTheLastSavedCountOfAChapterThatCouldNotBeRead) {
  chapter("chap01.md", 120);
  book_file("chap02.docx", "caught half-saved: not a document yet");
  spill_json(book() / HISTORY_FILE,
             Json::array({snapshot(day_before(1), 620, {{"chap01.md", 120}, {"chap02.docx", 500}})}));
  app::save_settings({{"chapters", 2}, {"min", 1}, {"max", 9000}, {"pattern", "chap*"}});
  open_book();
  app::run_snapshot(false);
  Json today_entry = history()[1];
  EXPECT_EQ(today_entry["chapters"], (Json{{"chap01.md", 120}, {"chap02.docx", 500}}));
  EXPECT_EQ(today_entry["total"], 620);
}

}  // namespace
}  // namespace tallyleaf::testing
