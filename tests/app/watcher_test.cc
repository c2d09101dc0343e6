// The folder watcher: its timing rules followed through looks at given
// times, what counts as a change, and the thread's start and stop.
#include "app/services/watcher.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/services/clock.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

class WatcherTest : public testing::ServiceTest {
 protected:
  // Rewrites chapter 1 with a new length, so the files differ.
  void touch() { chapter("chap01.md", 100 + ++edits_); }
  // Whether the look at `t` saved (an autosave "change" was kept since the last call).
  bool look_saves(double t) {
    {
      // Clearing the last record under the lock means any record found afterwards came from this
      // one look.
      ServiceLock lock(service_lock());
      auto_record().last = nullptr;
    }
    watch_tick(t);
    ServiceLock lock(service_lock());
    const Json& last = auto_record().last;
    // Only a kept change-save counts; a held save or one made for another reason answers false.
    return !last.is_null() && last["reason"] == "change" && last["status"] == "saved";
  }
  long long rev() {
    ServiceLock lock(service_lock());
    return auto_record().rev;
  }

 private:
  // Each touch adds one to the length, giving 101, 102 and so on, so every rewrite differs from
  // the one before.
  int edits_ = 0;  // how often chapter 1 was rewritten
};

struct Look {
  double at;      // monotonic time of the look
  bool change;    // whether a chapter changes just before it
  bool saves;     // whether the look saves
};

struct TimingCase {
  const char* name;         // what the case shows
  std::vector<Look> looks;  // the looks in order
};

TEST_F(WatcherTest, SavesOnceTheFilesHaveBeenQuietOrAtTheLatestAfterFiveMinutes) {
  // Changes every 15 seconds from 100 never leave 30 quiet seconds. The look at 400, 300 seconds
  // after the first change, saves anyway, and after a change at 415 a quiet look at 445 saves
  // again.
  std::vector<Look> steady;
  for (double t = 100; t < 400; t += 15) steady.push_back({t, true, false});
  steady.push_back({400, true, true});
  steady.push_back({415, true, false});
  steady.push_back({445, false, true});
  const std::vector<TimingCase> cases = {
      {"a change seen at 100 is saved at 130", {{100, true, false}, {115, false, false}, {130, false, true}, {145, false, false}}},
      {"a second change moves the quiet time on",
       {{100, true, false}, {115, true, false}, {130, false, false}, {145, false, true}}},
      {"looks without a change save nothing", {{100, false, false}, {115, false, false}, {130, false, false}}},
      {"changes every 15 seconds are saved at 400", steady},
      {"a look long after the change saves at once", {{100, true, false}, {1000, false, true}}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The chapters are rewritten and the book reopened for each case, so no case inherits
    // another's pending change.
    chapter("chap01.md", 100);
    chapter("chap02.md", 100);
    open_book();
    for (const Look& look : c.looks) {
      if (look.change) touch();
      EXPECT_EQ(look_saves(look.at), look.saves) << "look at " << look.at;
    }
    close_project();
  }
}

TEST_F(WatcherTest, ALookWithoutATimeReadsTheServicesClock) {
  chapter("chap01.md", 100);
  chapter("chap02.md", 100);
  open_book();
  auto_record().last = nullptr;
  // The services clock is fixed at 5000, and watch_tick with no argument reads it.
  ScopedClock clock(5000);
  touch();
  watch_tick();  // the change is seen at 5000
  // One second short of the quiet time nothing is saved; the next second tips it over.
  clock.advance(QUIET_SECS - 1);
  watch_tick();
  EXPECT_TRUE(auto_record().last.is_null()) << "not quiet long enough";
  clock.advance(1);
  watch_tick();
  EXPECT_EQ(auto_record().last["reason"], "change");
  EXPECT_EQ(auto_record().last["status"], "saved");
}

TEST_F(WatcherTest, ASettledChangeIsNotSavedAgainWhateverTheSaveAnswered) {
  chapter("chap01.md", 100);
  chapter("chap02.md", 100);
  // Opening the folder takes today's snapshot, which later looks compare against.
  open_project(book().string());  // today's snapshot is the reference
  chapter("chap01.md", 0);  // a failed read: the save holds
  watch_tick(100);
  watch_tick(130);
  // The save is held, not made, for the zero-length chapter.
  EXPECT_EQ(auto_record().last["status"], "held");
  auto_record().last = nullptr;
  // With no further change, later looks (even one past five minutes) neither retry the held save
  // nor make a new one.
  watch_tick(160);
  watch_tick(500);
  EXPECT_TRUE(auto_record().last.is_null());
}

TEST_F(WatcherTest, FirstLookAfterOpeningRaisesNothing) {
  chapter("chap01.md", 100);
  open_book();
  const long long before = rev();
  // Opening only sets the watcher's reference; looking again at the unchanged folder neither
  // raises the counter nor writes history.
  EXPECT_FALSE(look_saves(100));
  EXPECT_FALSE(look_saves(200));
  EXPECT_EQ(rev(), before);
  EXPECT_TRUE(history().is_null());
}

TEST_F(WatcherTest, WhatCountsAsAChange) {
  struct Case {
    const char* name;                                  // what is done to the folder
    std::function<void(const std::filesystem::path&)> act;
    bool counts;                                       // whether the counter goes up
  };
  const std::vector<Case> cases = {
      {"a file outside the pattern", [](const auto& dir) { std::ofstream(dir / "notes.txt") << "a note"; }, false},
      {"a hidden data file", [](const auto& dir) { std::ofstream(dir / ".tallyleaf_other.json") << "{}"; }, false},
      {"a new chapter", [](const auto& dir) { std::ofstream(dir / "chap03.md") << "new words"; }, true},
      {"a chapter removed", [](const auto& dir) { std::filesystem::remove(dir / "chap02.md"); }, true},
      {"a chapter renamed, same size and time",
       [](const auto& dir) { std::filesystem::rename(dir / "chap02.md", dir / "chap09.md"); }, true},
      {"a chapter's time alone",
       [](const auto& dir) {
         auto t = std::filesystem::last_write_time(dir / "chap01.md");
         // Only the modification time moves, by five seconds, while the content stays the same.
         std::filesystem::last_write_time(dir / "chap01.md", t + std::chrono::seconds(5));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The extra chapters are removed and the two chapters rewritten before reopening, so each case
    // starts from the same folder.
    std::filesystem::remove(book() / "chap03.md");
    std::filesystem::remove(book() / "chap09.md");
    chapter("chap01.md", 100);
    chapter("chap02.md", 100);
    open_book();
    const long long before = rev();
    c.act(book());
    watch_tick(100);
    // The counter rises exactly when the case says the act is a change.
    EXPECT_EQ(rev() > before, c.counts);
    close_project();
  }
}

TEST_F(WatcherTest, ChangingThePatternOrHeadingsRaisesTheCounterButSavesNothing) {
  chapter("chap01.md", 100);
  open_book();
  for (const char* key : {"pattern", "headings"}) {
    SCOPED_TRACE(key);
    Json cfg = load_cfg();
    if (std::string(key) == "pattern") {
      cfg["pattern"] = "*.md";
    } else {
      cfg["headings"] = true;
    }
    save_cfg(cfg);
    const long long before = rev();
    EXPECT_FALSE(look_saves(100));
    // The settings change raises the counter by exactly one, yet neither this look nor one far
    // past the quiet time saves.
    EXPECT_EQ(rev(), before + 1);
    EXPECT_FALSE(look_saves(1000));
  }
  EXPECT_TRUE(history().is_null());
}

TEST_F(WatcherTest, DemoAndNothingOpenLookAtNothing) {
  const long long before = rev();
  // With nothing open the counter does not move; with the demo open the looks leave it where
  // opening left it.
  watch_tick(100);
  EXPECT_EQ(rev(), before);
  open_demo();
  const long long demo = rev();
  watch_tick(100);
  watch_tick(1000);
  EXPECT_EQ(rev(), demo);
}

// The threads of this process named as the watcher's.
int watcher_threads() {
  int n = 0;
  // Each thread of the process has its own entry under /proc/self/task, whose comm file holds the
  // thread's name.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Linux keeps only 15 characters of a thread name, so the full name is cut to match what comm
    // reports.
    if (name == std::string("tallyleaf-autosave").substr(0, 15)) ++n;
  }
  return n;
}

TEST_F(WatcherTest, StartsOneThreadAndStopsItWithAShutdownSave) {
  chapter("chap01.md", 100);
  open_book();
  start_watcher();
  // A second start while the thread runs adds no thread, as the count of one below shows.
  start_watcher();
  // The thread names itself as it starts; wait on that, not on a clock.
  for (int i = 0; i < 1000000 && watcher_threads() == 0; ++i) std::this_thread::yield();
  EXPECT_EQ(watcher_threads(), 1);
  // The chapter changes just before the stop, so the only save that can record 120 is the shutdown
  // save.
  chapter("chap01.md", 120);
  stop_watcher();
  // By the time stop_watcher returns, the thread is gone.
  EXPECT_EQ(watcher_threads(), 0);
  ServiceLock lock(service_lock());
  EXPECT_EQ(auto_record().last["reason"], "shutdown");
  EXPECT_EQ(auto_record().last["status"], "saved");
  EXPECT_EQ(history()[0]["total"], 120);
}

TEST_F(WatcherTest, StartsAgainAfterAStop) {
  start_watcher();
  stop_watcher();
  // Starting after a stop brings up exactly one new thread.
  start_watcher();
  for (int i = 0; i < 1000000 && watcher_threads() == 0; ++i) std::this_thread::yield();
  EXPECT_EQ(watcher_threads(), 1);
  stop_watcher();
  EXPECT_EQ(watcher_threads(), 0);
}

}  // namespace
}  // namespace tallyleaf::app
