// A background thread of the service that can be stopped and woken: the
// folder watcher's, and a running sprint's sampler. The thread's body waits
// between its rounds with `ThreadSignal::wait_for`, which ends early when the
// thread is asked to stop or to look now.
#ifndef TALLYLEAF_APP_SERVICES_BACKGROUND_H_
#define TALLYLEAF_APP_SERVICES_BACKGROUND_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tallyleaf::app {

// The stop and wake signal of one run of a background thread. Each run has
// a signal of its own, so a thread that is still finishing its last round
// when a new one starts can never be confused with it.
class ThreadSignal {
 public:
  // Waits at most `seconds`; true when the thread is to stop (asked before or
  // during the wait), false when the time passed or a wake came.
  bool wait_for(double seconds);
  // Whether the thread is to stop.
  bool stopping();

 private:
  friend class BackgroundThread;
  std::mutex mutex_;                  // guards the three flags
  std::condition_variable changed_;   // signalled on stop, on wake and when the thread ends
  bool stop_ = false;                 // set to end the thread
  bool woken_ = false;                // set to end the current wait early (cleared by it)
  bool finished_ = false;             // set by the thread as it ends
};

// One background thread at a time, started, woken and stopped from any
// thread. A thread still running when the process ends is simply ended with
// it, like a daemon thread, so an owner that lives as long as the process
// never needs to join it.
class BackgroundThread {
 public:
  // `name` is what the thread calls itself (shown by system tools, cut to
  // the 15 bytes Linux keeps); stopping waits at most `grace` for a round
  // in progress before leaving the thread to end alone.
  explicit BackgroundThread(std::string name, std::chrono::milliseconds grace = std::chrono::seconds(5));
  // Stops a running thread as stop() does.
  ~BackgroundThread();
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  // Starts `body` on a new thread unless one runs; false when one does. The
  // body runs until it returns; a body that throws ends quietly.
  bool start(std::function<void(ThreadSignal&)> body);
  // Asks the thread to stop and wakes it, runs `meanwhile` (if any) while it
  // ends, then waits at most the grace for it: it is joined when it ended in
  // time, else left to end alone (its caller may hold a lock it waits for).
  void stop(const std::function<void()>& meanwhile = nullptr);
  // Ends the running thread's current wait now, or its next one when it is
  // busy, so it looks at once.
  void wake();

 private:
  // Waits up to the grace for a stopped thread, then joins or detaches it.
  void retire(std::thread& thread, const std::shared_ptr<ThreadSignal>& signal) const;

  const std::string name_;                  // the thread's name
  const std::chrono::milliseconds grace_;   // how long stopping waits
  std::mutex mutex_;                        // guards the two fields below (never held by the thread)
  std::shared_ptr<ThreadSignal> signal_;    // the current run's signal
  std::thread thread_;                      // the current run's thread
};

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_BACKGROUND_H_
