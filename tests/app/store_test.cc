// The two project stores through one table of cases: every case writes
// through one store and reads back, for a manuscript folder (read back
// through a second store on the same folder, so the record went to disk)
// and for the demo (read back from the same store); then what each store
// says of itself, the store an opening chooses, and (on Linux, where the
// kernel reports every open of a file) how often one request opens each
// record.
#include "app/services/store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "app/services/autosave.h"
#include "app/services/dashboard.h"
#include "app/services/demo.h"
#include "engine/challenge.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

using testing::ServiceTest;
using testing::snapshot;

// One case: writes through `writer`, answers what `reader` reads back.
struct StoreCase {
  const char* name;                                             // what the case shows
  std::function<Json(ProjectStore& writer, ProjectStore& reader)> run;  // the writes and the read
  Json want;                                                    // the read both stores must answer
};

const Json kCfg = Json::object();

// A whole challenge record, as a folder's challenge file reads back.
Json spring_challenge() {
  Json chal = default_challenge();
  chal["name"] = "Spring";
  chal["start"] = "2026-03-01";
  chal["end"] = "2026-03-31";
  chal["goal"] = 1234;
  return chal;
}

// The files of the rows flagged as excluded.
Json flagged(const std::vector<ChapterRow>& rows) {
  Json files = Json::array();
  for (const ChapterRow& row : rows) {
    if (row.excluded) files.push_back(row.file);
  }
  return files;
}

const std::vector<StoreCase>& store_cases() {
  static const std::vector<StoreCase> cases = {
      {"excluded names come back in order",
       [](ProjectStore& w, ProjectStore& r) {
         w.write_excluded({"chap02-home.md", "chap01-delivery.md"});
         return Json(r.read_excluded());
       },
       Json{"chap01-delivery.md", "chap02-home.md"}},
      {"the chapters named excluded are flagged, the others not",
       [](ProjectStore& w, ProjectStore& r) {
         const std::string first = w.chapters(kCfg, {}).front().file;
         w.write_excluded({first});
         const std::vector<ChapterRow> rows = r.chapters(kCfg, r.read_excluded());
         return Json{{"flagged", flagged(rows).size()}, {"first", rows.front().excluded}};
       },
       Json{{"flagged", 1}, {"first", true}}},
      {"the challenge is stored whole",
       [](ProjectStore& w, ProjectStore& r) {
         w.write_challenge(spring_challenge());
         return r.read_challenge().value_or(Json());
       },
       spring_challenge()},
      {"the archive is replaced whole and other lists stay apart",
       [](ProjectStore& w, ProjectStore& r) {
         w.write_archive(Json::array({Json{{"id", "a"}}}));
         w.write_archive(Json::array({Json{{"id", "b"}}}));
         w.write_list(SPRINT_RECORD, Json::array({1, 2}));
         return Json{{"past", r.read_archive()}, {"sprints", r.read_list(SPRINT_RECORD)}};
       },
       Json{{"past", Json::array({Json{{"id", "b"}}})}, {"sprints", Json::array({1, 2})}}},
      {"a history update is kept",
       [](ProjectStore& w, ProjectStore& r) {
         w.update_history([](History& hist) { hist.push_back(snapshot("2000-01-02", 5)); }, false);
         const Snapshot last = r.read_history().back();
         return Json{{"date", last["date"]}, {"total", last["total"]}};
       },
       Json{{"date", "2000-01-02"}, {"total", 5}}},
      {"a failed history update leaves the history as it was",
       [](ProjectStore& w, ProjectStore& r) {
         const History before = r.read_history();
         try {
           w.update_history(
               [](History& hist) {
                 hist.clear();
                 throw std::runtime_error("refused");
               },
               true);
         } catch (const std::runtime_error&) {
         }
         return Json(r.read_history() == before);
       },
       Json(true)},
      {"today's snapshot replaces today's entry and holds every chapter",
       [](ProjectStore& w, ProjectStore& r) {
         const std::vector<ChapterRow> rows = w.chapters(kCfg, {});
         w.save_today(rows, "manual");
         const Json entry = w.save_today(rows, "manual");
         long long total = 0, entries = 0;
         for (const ChapterRow& row : rows) total += row.words;
         for (const Snapshot& snap : r.read_history()) entries += snapshot_date(snap) == TODAY().iso();
         return Json{{"entries", entries},
                     {"total", entry["total"] == total},
                     {"chapters", entry["chapters"].size() == rows.size()},
                     {"last", snapshot_date(r.read_history().back()) == TODAY().iso()}};
       },
       Json{{"entries", 1}, {"total", true}, {"chapters", true}, {"last", true}}},
      {"erasing the data gives back the start",
       [](ProjectStore& w, ProjectStore& r) {
         const Json before = Json{{"chal", r.read_challenge().value_or(Json())}, {"past", r.read_archive()}};
         w.write_challenge(spring_challenge());
         w.write_archive(Json::array({Json{{"id", "gone"}}}));
         w.erase_data();
         return Json(Json{{"chal", r.read_challenge().value_or(Json())}, {"past", r.read_archive()}} == before);
       },
       Json(true)},
  };
  return cases;
}

class StoreTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    chapter("chap01-delivery.md", 120);
    chapter("chap02-home.md", 80);
    chapter("chap03-roundup.md", 40);
  }

  // Runs every case on a fresh store made by `make`, read back through `reader_of`.
  void run_cases(const char* kind, const std::function<std::unique_ptr<ProjectStore>()>& make,
                 const std::function<ProjectStore&(ProjectStore&)>& reader_of) {
    for (const StoreCase& c : store_cases()) {
      SCOPED_TRACE(std::string(kind) + ": " + c.name);
      for (const char* name : {HISTORY_FILE, CHALLENGE_FILE, PROJECT_FILE, PAST_FILE, SPRINT_RECORD.file}) {
        std::filesystem::remove(book() / name);
      }
      ServiceLock lock(service_lock());
      std::unique_ptr<ProjectStore> store = make();
      set_TODAY(store->today(kCfg));
      EXPECT_EQ(c.run(*store, reader_of(*store)), c.want);
    }
  }
};

TEST_F(StoreTest, BothStoresAnswerEveryCaseAlike) {
  std::unique_ptr<FolderStore> second;
  run_cases(
      "folder", [&] { return std::make_unique<FolderStore>(book().string()); },
      [&](ProjectStore&) -> ProjectStore& {
        second = std::make_unique<FolderStore>(book().string());
        return *second;
      });
  run_cases(
      "demo", [] { return std::make_unique<DemoStore>(); }, [](ProjectStore& same) -> ProjectStore& { return same; });
}

TEST_F(StoreTest, EachStoreSaysWhatItIsAndWhetherItCanSave) {
  FolderStore folder(book().string() + "/");
  DemoStore demo;
  ASSERT_TRUE(folder.folder());
  EXPECT_EQ(folder.folder()->string(), book().string() + "/");
  EXPECT_TRUE(folder.can_save());
  EXPECT_EQ(folder.name(), book().filename().string());
  EXPECT_EQ(folder.root(), book().string() + "/");
  EXPECT_EQ(folder.today(Json{{"day_start", 0}}).iso(), writing_day(Json{{"day_start", 0}}).iso());

  EXPECT_FALSE(demo.folder());
  EXPECT_FALSE(demo.can_save());
  EXPECT_EQ(demo.name(), DEMO_NAME);
  EXPECT_EQ(demo.root(), DEMO_ROOT);
  EXPECT_EQ(demo.today(kCfg).iso(), "2026-11-11");
  EXPECT_EQ(demo.record(), demo_project()) << "a new demo store holds a fresh demo";
  EXPECT_EQ(demo.chapters(kCfg, {}).size(), 33u);
}

TEST_F(StoreTest, OpeningChoosesTheStoreAndClosingDropsIt) {
  ServiceLock lock(service_lock());
  open_book();
  ASSERT_TRUE(project_state().store);
  ASSERT_TRUE(project_state().folder());
  EXPECT_EQ(project_state().folder()->string(), book().string());
  open_demo();
  ASSERT_NE(dynamic_cast<DemoStore*>(project_state().store.get()), nullptr);
  EXPECT_FALSE(project_state().folder());
  close_project();
  EXPECT_FALSE(project_state().store);
}

#ifdef __linux__

// Counts the opens of the files in some folders through inotify: the kernel
// queues an event for every open before the open returns. Closes are watched
// too, so that two opens in a row are two events, never merged into one.
class OpenCounter {
 public:
  explicit OpenCounter(const std::vector<fs::path>& folders) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCounter() { close(fd_); }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // The opens since the last call of the files named in `names`, by name.
  std::map<std::string, int> take(const std::vector<std::string>& names) {
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) && event->len > 0) {
          const std::string name = event->name;
          if (std::find(names.begin(), names.end(), name) != names.end()) ++opens[name];
        }
        at += sizeof(inotify_event) + event->len;
      }
    }
    return opens;
  }

 private:
  int fd_;  // the inotify instance
};

TEST_F(StoreTest, ARequestOpensEachRecordOnceAndASnapshotReadsTheHistoryOnceBeforeItsUpdate) {
  book_file(CHALLENGE_FILE, to_json_text(Json{{"name", "Test"}, {"start", "2026-01-01"}, {"end", "2026-12-31"},
                                              {"goal", 50000}, {"baseline", 100}}));
  book_file(PROJECT_FILE, R"({"excluded": ["chap03-roundup.md"]})");
  ServiceLock lock(service_lock());
  open_book();
  run_snapshot(false);
  run_snapshot(false);  // today's once-a-day copy of the history is made: what follows reads it for nothing else
  const std::vector<std::string> records = {"config.json", HISTORY_FILE, PROJECT_FILE, CHALLENGE_FILE, ACTIVITY_FILE};
  OpenCounter opens({book(), configuration_folder()});

  get_data();
  EXPECT_EQ(opens.take(records), (std::map<std::string, int>{{"config.json", 1},
                                                             {HISTORY_FILE, 1},
                                                             {PROJECT_FILE, 1},
                                                             {CHALLENGE_FILE, 1},
                                                             {ACTIVITY_FILE, 1}}));
  run_snapshot(false);
  EXPECT_EQ(opens.take(records), (std::map<std::string, int>{{"config.json", 1},
                                                             {HISTORY_FILE, 2},  // once more under its lock file
                                                             {PROJECT_FILE, 1},
                                                             {CHALLENGE_FILE, 1},
                                                             {ACTIVITY_FILE, 1}}));
}

#endif  // __linux__

}  // namespace
}  // namespace tallyleaf::app
