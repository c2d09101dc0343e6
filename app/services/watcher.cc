// The folder watcher: its look at the folder (`watch_tick`, which takes the
// time as an argument so its rules can be followed without waiting) and the
// background thread that runs a look every POLL_SECS.
//
// The thread is a BackgroundThread: stopping it wakes it at once. Its record
// is never destroyed: like a daemon thread, a watcher still running when the
// process ends is simply ended with it.
#include "app/services/watcher.h"

#include <sys/stat.h>

#include "app/services/autosave.h"
#include "app/services/settings.h"
#include "app/services/background.h"
#include "app/services/clock.h"
#include "app/services/state.h"

namespace tallyleaf::app {

namespace {

// The name the thread carries (shown by system tools, cut to what Linux keeps).
constexpr const char* kThreadName = "tallyleaf-autosave";

BackgroundThread& watcher() {
  static auto* thread = new BackgroundThread(kThreadName);  // never destroyed: see the file comment
  return *thread;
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

void run(ThreadSignal& signal) {
  while (!signal.wait_for(POLL_SECS)) {
    try {
      watch_tick();
    } catch (...) {
      // A failing look is ignored; the next one comes on time.
    }
  }
}

}  // namespace

void start_watcher() { watcher().start(run); }

void stop_watcher() {
  watcher().stop([] { autosave_quietly("shutdown"); });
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
