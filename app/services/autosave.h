// Today's snapshot, saved by hand or automatically, through the engine's
// reader and writer of the history file.
//
// The autosave record (AUTO) lives in memory for the life of the process: the
// change counter the interface polls, the last outcome worth showing, the
// pause after today's snapshot was removed, and the folder watcher's fields;
// which history files got their daily copy on which day the engine's writer
// remembers. Automatic saves refuse a reading that looks like a failed read
// and say why; saving by hand never holds back.
#ifndef TALLYLEAF_APP_SERVICES_AUTOSAVE_H_
#define TALLYLEAF_APP_SERVICES_AUTOSAVE_H_

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/services/state.h"
#include "engine/data_files.h"
#include "engine/history.h"

namespace tallyleaf::app {

// The reasons an autosave is asked for.
inline constexpr std::array<const char*, 8> AUTO_REASONS = {"open",    "close",   "change",  "hidden",
                                                            "switch",  "enabled", "nightly", "shutdown"};
// A reading losing at least DROP_WORDS and falling below (1 - DROP_SHARE) of
// the reference is held as a likely failed read.
inline constexpr long long DROP_WORDS = 5000;
inline constexpr double DROP_SHARE = 0.25;

// One file of a folder signature: name, modification time in ns, size.
struct SignatureEntry {
  std::string name;        // the chapter file's path
  long long mtime_ns = 0;  // modification time, 0 when it cannot be examined
  long long size = 0;      // size in bytes, 0 when it cannot be examined
  bool operator==(const SignatureEntry&) const = default;
};
using FolderSignature = std::vector<SignatureEntry>;

// The autosave record. REQUIRES: service_lock() held for every access.
struct AutoRecord {
  long long rev = 0;                                        // the change counter
  Json last = nullptr;                                      // the last outcome worth showing
  std::optional<std::string> paused_day;                    // the day autosave is paused on
  std::optional<FolderSignature> sig;                       // the signature last seen
  std::optional<std::pair<std::string, bool>> sig_cfg;      // (pattern, headings) of `sig`
  double changed_at = 0.0;                                  // monotonic time of the latest change
  std::optional<double> dirty_since;                        // first unsaved change, monotonic
};
AutoRecord& auto_record();

// Raises the change counter.
void bump();

// The reason an automatic save should hold back the reading of `rows` (the
// counted chapters) against the history with exclusions applied, or nothing:
// no chapter files, a chapter fallen to 0 words, or a sharp fall of the total.
std::optional<std::string> hold_reason(const std::vector<ChapterRow>& rows, const History& hist);

// {"enabled", "rev", "last"}.
Json autosave_status();
// The same for the configuration `cfg` already read.
Json autosave_status(const Json& cfg);
// The autosave outcome for `reason`, or {"status": "idle"} with no folder open.
Json autosave(const std::string& reason = "change");
// The same, swallowing every failure.
std::optional<Json> autosave_quietly(const std::string& reason);
// Switches autosave on or off; answers the autosave status.
Json set_autosave(bool enabled);
// Opens `folder` (or the configured one) without the opening save, then
// autosaves with `reason`.
Json autosnap(const std::optional<std::string>& folder, const std::string& reason = "nightly");
// Save Snapshot by hand: the snapshot report.
Json run_snapshot(bool dry_run);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_AUTOSAVE_H_
