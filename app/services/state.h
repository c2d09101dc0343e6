// The application service's foundation: which project is open (the store of
// a manuscript folder, of the in-memory demo, or nothing), the one lock that
// serialises every operation on it, the failure a writer can act on, the
// recent folders and the settings form (stored through settings.h), and the
// project context that nearly every other operation of the service starts
// from.
//
// The service knows nothing of HTTP: it takes and answers plain records, and
// the API turns them into JSON answers. It keeps no chapter figures of its
// own; every operation re-reads the folder through the engine, whose document
// cache keeps that cheap, and reads each data file once, when it builds its
// project context.
#ifndef TALLYLEAF_APP_SERVICES_STATE_H_
#define TALLYLEAF_APP_SERVICES_STATE_H_

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/store.h"
#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf::app {

namespace fs = std::filesystem;

inline constexpr const char* APP_NAME = "TallyLeaf";
inline constexpr const char* APP_VERSION = "0.9.6";

// The interface's colour themes, in the order the settings offer them.
inline constexpr std::array<const char*, 8> THEMES = {"parchment", "cobalt", "juniper", "paper",
                                                      "rosa",      "amethyst", "lagoon", "night"};

// The configuration keys that a settings reset removes (never `dir` or `recent`).
inline constexpr std::array<const char*, 14> SETTING_KEYS = {
    "chapters", "min",        "max",       "pattern",      "headings",     "theme",        "show_marks",
    "autosave", "streak_min", "day_start", "sprint_sound", "sprint_repeat", "sprint_raise", "vocab_daily"};

// How many folders the recent list keeps.
inline constexpr size_t RECENT_MAX = 8;

// A problem the writer can act on: the API answers `status` with `detail` and
// every field of `data` beside it.
class ServiceError : public std::runtime_error {
 public:
  explicit ServiceError(std::string detail, int status = 400, Json data = Json::object());

  const std::string& detail() const { return detail_; }
  int status() const { return status_; }
  const Json& data() const { return data_; }

 private:
  std::string detail_;  // one sentence for the writer
  int status_;          // the HTTP status the API answers with
  Json data_;           // extra fields sent beside `detail`
};

// The service's one re-entrant lock (LOCK). Every read and write of the
// project state, the demo record, the autosave record, the configuration
// file and the engine's current day happens under it; operations that call
// one another hold it throughout.
std::recursive_mutex& service_lock();
using ServiceLock = std::lock_guard<std::recursive_mutex>;

// What is open (STATE): the open project's store, chosen when it opens (a
// FolderStore for a manuscript folder, a DemoStore for the demo), or none.
struct ProjectState {
  std::unique_ptr<ProjectStore> store;  // the open project's records; null with nothing open

  // The open manuscript folder; none for the demo and with nothing open.
  std::optional<fs::path> folder() const { return store ? store->folder() : std::nullopt; }
};

// REQUIRES: service_lock() held.
ProjectState& project_state();

// What one operation needs of the open project, read once when the context
// is built: each data file and the configuration are read a single time, and
// the operation then works from these values (and writes through `store`,
// which stays valid while the lock is held and the project stays open). The
// activity log is not carried: the engine reads it once where it is used.
struct ProjectContext {
  std::string name;                // the folder's last component, "Demo: Wayside Folk", or ""
  std::optional<fs::path> dir;     // the open folder; absent for the demo and for nothing open
  Json cfg;                        // the configuration record
  Date day;                        // the current day of the operation (the engine's TODAY is set to it)
  std::vector<ChapterRow> chapters;       // every chapter row in order, excluded ones included and flagged
  std::vector<ChapterRow> rows;           // the counted rows (excluded files left out)
  std::vector<ChapterRow> excluded_rows;  // the excluded rows, flagged
  std::set<std::string> excluded;  // the excluded file names
  History hist;                    // the history with excluded files' words taken out
  History stored_hist;             // the history as stored, kept only when a file is excluded
                                   // (else it is `hist`): read it through stored_history()
  std::optional<Json> stored_chal;  // the challenge as stored
  std::optional<Json> chal;        // the challenge with excluded files' words taken out
  ProjectStore* store = nullptr;   // the open project's store, owned by the project state; null when none
  bool open = false;               // whether anything is open

  // The history as stored. With no file excluded it is the effective history
  // itself, so a long history is held once, not twice.
  const History& stored_history() const { return excluded.empty() ? hist : stored_hist; }
};

// Builds the project context. The engine takes the current day from one
// process-wide value instead of an argument, so this is also where that day
// is set: set_TODAY(ctx.day), the demo's fixed day while the demo is open,
// else the writing day. Operations use `ctx.day`; the engine functions they
// call see the same day as TODAY(). REQUIRES: service_lock() held.
ProjectContext project_context();
// The same from a configuration the caller has just read (so it is not read twice).
ProjectContext project_context(const Json& cfg);
// The same, or ServiceError "Open a project first." when nothing is open.
ProjectContext require_project();

// The open project's excluded file names (none with nothing open).
// REQUIRES: service_lock() held.
std::set<std::string> excluded_set();

// The project info record: open, root_dir, name, demo.
Json project_info();
// Opens a manuscript folder; `save` runs the opening autosave.
Json open_project(const std::string& path, bool save = true);
Json open_demo();
Json close_project();

// The recent list operations; each answers {"recent": [...]}.
Json get_recent();
Json remove_recent(const std::string& path);
Json clear_recent();

// Validates and stores the settings of the settings form; answers {"ok": true}.
Json save_settings(const Json& body);
// Stores one of THEMES; answers {"ok": true}.
Json set_theme(const std::string& theme);

// A path with a leading "~" or "~/..." expanded to the home folder.
std::string expand_home(const std::string& path);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_STATE_H_
