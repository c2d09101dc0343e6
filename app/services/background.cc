// The background thread: its signal's waits, then starting, stopping and
// waking the thread.
#include "app/services/background.h"

#include <pthread.h>

namespace tallyleaf::app {

// The predicate is checked before sleeping, so a stop or a wake set while the body was busy ends
// this wait at once. Clearing woken_ afterwards makes one wake end one wait only.
bool ThreadSignal::wait_for(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stop_ || woken_; });
  woken_ = false;
  return stop_;
}

bool ThreadSignal::stopping() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

BackgroundThread::BackgroundThread(std::string name, std::chrono::milliseconds grace)
    : name_(std::move(name)), grace_(grace) {}

BackgroundThread::~BackgroundThread() { stop(); }

bool BackgroundThread::start(std::function<void(ThreadSignal&)> body) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A signal that is neither stopped nor finished means a run is still live, so start refuses. Any
  // earlier run is retired before its fields are replaced, because assigning over a joinable
  // std::thread would terminate the process.
  if (signal_) {
    std::lock_guard<std::mutex> lock(signal_->mutex_);
    if (!signal_->stop_ && !signal_->finished_) return false;
  }
  retire(thread_, signal_);
  signal_ = std::make_shared<ThreadSignal>();
  // The thread holds its own copy of the shared signal, so the signal stays valid after stop() or
  // a later start() drops the owner's pointer. The name is cut to 15 bytes because Linux refuses
  // longer thread names.
  thread_ = std::thread([signal = signal_, body = std::move(body), name = name_.substr(0, 15)] {
    pthread_setname_np(pthread_self(), name.c_str());
    try {
      body(*signal);
    } catch (...) {
      // The thread ends; its owner may start another.
    }
    // finished_ is set and notified under the signal's mutex so that retire's timed wait sees it.
    std::lock_guard<std::mutex> lock(signal->mutex_);
    signal->finished_ = true;
    signal->changed_.notify_all();
  });
  return true;
}

void BackgroundThread::stop(const std::function<void()>& meanwhile) {
  std::shared_ptr<ThreadSignal> signal;
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The fields are taken under mutex_ and the lock is released before waiting, so start and wake
    // are not blocked for the grace. wake then finds no signal and does nothing.
    signal = std::move(signal_);
    thread = std::move(thread_);
  }
  if (signal) {
    std::lock_guard<std::mutex> lock(signal->mutex_);
    signal->stop_ = true;
    signal->changed_.notify_all();
  }
  if (meanwhile) meanwhile();
  retire(thread, signal);
}

void BackgroundThread::wake() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!signal_) return;
  std::lock_guard<std::mutex> lock(signal_->mutex_);
  signal_->woken_ = true;
  signal_->changed_.notify_all();
}

void BackgroundThread::retire(std::thread& thread, const std::shared_ptr<ThreadSignal>& signal) const {
  if (!thread.joinable()) return;
  bool ended = false;
  if (signal) {
    std::unique_lock<std::mutex> lock(signal->mutex_);
    // This is true only when finished_ was set within the grace. Otherwise the thread is detached
    // rather than joined.
    ended = signal->changed_.wait_for(lock, grace_, [&] { return signal->finished_; });
  }
  if (ended) {
    thread.join();
  } else {
    thread.detach();
  }
}

}  // namespace tallyleaf::app
