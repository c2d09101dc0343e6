// The folder watcher: its look at the folder (`watch_tick`, which takes the
// time as an argument so its rules can be followed without waiting) and the
// background thread that runs a look every POLL_SECS.
//
// The thread sleeps on a condition variable, so stopping it wakes it at once.
// Its record is never destroyed: like a daemon thread, a watcher still running
// when the process ends is simply ended with it. Each thread has a control
// block of its own, so a thread that is still finishing its last look when a
// new one starts can never be confused with it.
#include "app/services/watcher.h"

#include <pthread.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/services/autosave.h"
#include "app/services/state.h"

namespace tallyleaf::app {

namespace {

// The name the thread carries (shown by system tools, cut to what Linux keeps).
constexpr const char* kThreadName = "tallyleaf-autosave";
// How long stopping waits for a look in progress before leaving the thread to end alone.
constexpr std::chrono::seconds kStopGrace{5};

// The stop signal of one thread.
struct Control {
  std::mutex mutex;               // guards the two flags
  std::condition_variable wake;   // signalled on stop and when the thread ends
  bool stop = false;              // set to end the thread
  bool finished = false;          // set by the thread as it ends
};

// The running watcher, if any.
struct WatcherRecord {
  std::mutex mutex;                  // guards the two fields (never held during a look)
  std::shared_ptr<Control> control;  // the current thread's stop signal
  std::thread thread;                // the current thread
};

WatcherRecord& watcher() {
  static auto* record = new WatcherRecord;  // never destroyed: see the file comment
  return *record;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The rules a signature was taken under: (pattern, headings).
std::pair<std::string, bool> signature_rules(const Json& cfg) {
  return {json_string(cfg, "pattern", "chap*.md"), json_bool(cfg, "headings", false)};
}

// Paths, modification times and sizes of the chapter files, in the order the
// chapter search gives them. A file that cannot be examined gives 0 and 0.
FolderSignature folder_signature(const fs::path& folder, const std::string& pattern) {
  FolderSignature sig;
  for (const fs::path& file : find_chapter_files(folder, pattern)) {
    SignatureEntry entry;
    entry.name = file.native();  // only compared with the next look's, found the same way
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      entry.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
      entry.size = static_cast<long long>(st.st_size);
    }
    sig.push_back(std::move(entry));
  }
  return sig;
}

void run(std::shared_ptr<Control> control) {
  std::string name(kThreadName);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lock(control->mutex);
  while (!control->wake.wait_for(lock, std::chrono::duration<double>(POLL_SECS), [&] { return control->stop; })) {
    lock.unlock();
    try {
      watch_tick();
    } catch (...) {
      // A failing look is ignored; the next one comes on time.
    }
    lock.lock();
  }
  control->finished = true;
  control->wake.notify_all();
}

// Waits a short while for a stopped thread to end, then joins it, or leaves
// it to end alone (its caller may hold the service lock the thread waits for).
void retire(std::thread& thread, const std::shared_ptr<Control>& control) {
  if (!thread.joinable()) return;
  bool ended = false;
  if (control) {
    std::unique_lock<std::mutex> lock(control->mutex);
    ended = control->wake.wait_for(lock, kStopGrace, [&] { return control->finished; });
  }
  if (ended) {
    thread.join();
  } else {
    thread.detach();
  }
}

}  // namespace

void start_watcher() {
  WatcherRecord& w = watcher();
  std::lock_guard<std::mutex> guard(w.mutex);
  if (w.control) {
    std::lock_guard<std::mutex> lock(w.control->mutex);
    if (!w.control->stop && !w.control->finished) return;
  }
  retire(w.thread, w.control);
  w.control = std::make_shared<Control>();
  w.thread = std::thread(run, w.control);
}

void stop_watcher() {
  std::shared_ptr<Control> control;
  std::thread thread;
  {
    WatcherRecord& w = watcher();
    std::lock_guard<std::mutex> guard(w.mutex);
    control = std::move(w.control);
    thread = std::move(w.thread);
  }
  if (control) {
    std::lock_guard<std::mutex> lock(control->mutex);
    control->stop = true;
    control->wake.notify_all();
  }
  autosave_quietly("shutdown");
  retire(thread, control);
}

void watch_tick(std::optional<double> now_given) {
  ServiceLock lock(service_lock());
  const std::optional<fs::path> folder = project_state().folder();
  if (!folder) return;
  const double now = now_given ? *now_given : monotonic_seconds();
  std::pair<std::string, bool> rules = signature_rules(load_cfg());
  FolderSignature sig = folder_signature(*folder, rules.first);
  AutoRecord& rec = auto_record();
  if (!rec.sig || rec.sig_cfg != rules) {
    // The first look, or the pattern or headings changed: a new starting point, not a change.
    rec.sig = std::move(sig);
    rec.sig_cfg = std::move(rules);
    rec.dirty_since.reset();
    bump();
    return;
  }
  if (sig != *rec.sig) {
    rec.sig = std::move(sig);
    rec.changed_at = now;
    if (!rec.dirty_since) rec.dirty_since = now;
    bump();
  }
  if (rec.dirty_since && (now - rec.changed_at >= QUIET_SECS || now - *rec.dirty_since >= MAX_WAIT_SECS)) {
    // Whatever the save answers, this change is settled.
    rec.dirty_since.reset();
    autosave_quietly("change");
  }
}

void reset_watch() {
  ServiceLock lock(service_lock());
  AutoRecord& rec = auto_record();
  rec.dirty_since.reset();
  const std::optional<fs::path> folder = project_state().folder();
  if (folder) {
    try {
      std::pair<std::string, bool> rules = signature_rules(load_cfg());
      rec.sig = folder_signature(*folder, rules.first);
      rec.sig_cfg = std::move(rules);
    } catch (...) {
      rec.sig.reset();
      rec.sig_cfg.reset();
    }
  } else {
    rec.sig.reset();
    rec.sig_cfg.reset();
  }
  bump();
}

}  // namespace tallyleaf::app
