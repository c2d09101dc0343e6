// The background thread: one at a time, woken to look now (also when the
// wake comes while it is busy), stopped with work done meanwhile, left to
// end alone when it overruns the grace, and never confused with the thread
// that follows it.
#include "app/services/background.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace tallyleaf::app {
namespace {

// A count that a test can wait on (bounded, so a fault fails instead of hanging).
class Counter {
 public:
  void add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // Whether the count reached `n`, waiting at most a minute.
  bool reaches(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return count_ >= n; });
  }
  int value() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;                 // guards the count
  std::condition_variable changed_;  // signalled on every add
  int count_ = 0;                    // how often add() was called
};

// A gate a thread waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;                 // guards the flag
  std::condition_variable changed_;  // signalled when it opens
  bool open_ = false;                // whether threads may pass
};

// The threads of this process called `name`.
int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) ++n;
  }
  return n;
}

TEST(BackgroundThread, RunsOneThreadAtATimeAndLooksAtOnceWhenWoken) {
  BackgroundThread thread("tallyleaf-test-thread");
  auto rounds = std::make_shared<Counter>();
  auto body = [rounds](ThreadSignal& signal) {
    while (!signal.wait_for(3600)) rounds->add();
  };
  ASSERT_TRUE(thread.start(body));
  EXPECT_FALSE(thread.start(body)) << "one runs already";
  thread.wake();  // it may not wait yet: the wake is kept for its first wait
  ASSERT_TRUE(rounds->reaches(1));
  EXPECT_EQ(threads_named("tallyleaf-test-"), 1) << "named, cut to what Linux keeps";
  thread.wake();
  ASSERT_TRUE(rounds->reaches(2));
  bool meanwhile_ran = false;
  thread.stop([&] { meanwhile_ran = true; });
  EXPECT_TRUE(meanwhile_ran);
  EXPECT_EQ(threads_named("tallyleaf-test-"), 0) << "ended and joined";
  EXPECT_EQ(rounds->value(), 2) << "a stop is no wake";
  ASSERT_TRUE(thread.start(body));
  thread.stop();
  EXPECT_EQ(threads_named("tallyleaf-test-"), 0);
}

TEST(BackgroundThread, AWakeDuringARoundMakesTheNextWaitEndAtOnce) {
  BackgroundThread thread("tallyleaf-busy");
  auto gate = std::make_shared<Gate>();
  auto rounds = std::make_shared<Counter>();
  ASSERT_TRUE(thread.start([gate, rounds](ThreadSignal& signal) {
    rounds->add();
    gate->pass();  // busy until the test opens the gate
    while (!signal.wait_for(3600)) rounds->add();
  }));
  ASSERT_TRUE(rounds->reaches(1));
  thread.wake();
  gate->open();
  EXPECT_TRUE(rounds->reaches(2));
  thread.stop();
}

TEST(BackgroundThread, AThreadOverrunningTheGraceIsLeftToEndAndTheNextIsItsOwn) {
  BackgroundThread thread("tallyleaf-slow", std::chrono::milliseconds(20));
  auto gate = std::make_shared<Gate>();
  auto ended = std::make_shared<Counter>();
  ASSERT_TRUE(thread.start([gate, ended](ThreadSignal& signal) {
    gate->pass();
    EXPECT_TRUE(signal.stopping());
    ended->add();
  }));
  thread.stop();  // returns although the thread still waits at the gate
  EXPECT_EQ(ended->value(), 0);
  auto second = std::make_shared<Counter>();
  ASSERT_TRUE(thread.start([second](ThreadSignal& signal) {
    EXPECT_FALSE(signal.stopping()) << "the first thread's stop is not this one's";
    second->add();
    while (!signal.wait_for(3600)) {
    }
  }));
  ASSERT_TRUE(second->reaches(1));
  gate->open();
  EXPECT_TRUE(ended->reaches(1));
  thread.stop();
}

TEST(BackgroundThread, ABodyThatThrowsEndsItsThreadQuietly) {
  BackgroundThread thread("tallyleaf-throws");
  auto started = std::make_shared<Counter>();
  ASSERT_TRUE(thread.start([started](ThreadSignal&) {
    started->add();
    throw std::runtime_error("a failing round");
  }));
  ASSERT_TRUE(started->reaches(1));
  thread.stop();
  EXPECT_TRUE(thread.start([started](ThreadSignal&) { started->add(); }));
  EXPECT_TRUE(started->reaches(2));
  thread.stop();
}

}  // namespace
}  // namespace tallyleaf::app
