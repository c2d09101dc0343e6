// The project state and its transitions (open, demo, close: each chooses the
// project's store), the per-user configuration with the recent list and the
// settings, and the project context built afresh for every operation.
#include "app/services/state.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/platform/platform.h"
#include "app/services/autosave.h"
#include "app/services/browse.h"
#include "app/services/clock.h"
#include "app/services/edits.h"
#include "app/services/settings.h"
#include "app/services/store.h"
#include "app/services/watcher.h"
#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/data_files.h"
#include "engine/readers/scrivener.h"
#include "engine/text.h"

namespace tallyleaf::app {

namespace {

// The one project state is a function-local static, built on first use and kept for the life of
// the process.
ProjectState& state_record() {
  static ProjectState state;
  return state;
}

// Only the text's characters are lowered, so the match ignores case only when the suffix is given
// in lower case, as ".scriv" is.
bool ends_with_ci(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                    [](char s, char t) { return s == std::tolower(static_cast<unsigned char>(t)); });
}

// Only string entries are kept; a missing or non-array "recent" value gives an empty list.
Json recent_list(const Json& cfg) {
  Json recent = Json::array();
  if (cfg.contains("recent") && cfg["recent"].is_array()) {
    for (const Json& entry : cfg["recent"]) {
      if (entry.is_string()) recent.push_back(entry);
    }
  }
  return recent;
}

// A whole number from a settings body: integers, and floats without a fraction.
std::optional<long long> whole_number(const Json& body, const char* key) {
  if (!body.contains(key)) return std::nullopt;
  return detail::whole_number(body[key]);
}

// Null gives the fallback; otherwise 0, "" and empty arrays or objects are false, while 1, "no"
// and [0] are true.
bool truthy(const Json& v, bool fallback) {
  if (v.is_null()) return fallback;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get<std::string>().empty();
  if (v.is_array() || v.is_object()) return !v.empty();
  return fallback;
}

}  // namespace

ServiceError::ServiceError(std::string detail, int status, Json data)
    : std::runtime_error(detail), detail_(std::move(detail)), status_(status), data_(std::move(data)) {}

// The lock is recursive because locked operations call others that lock again, e.g.
// project_context() calls project_context(cfg) and reset_everything calls erase_project_data.
std::recursive_mutex& service_lock() {
  static std::recursive_mutex lock;
  return lock;
}

ProjectState& project_state() { return state_record(); }

// Only a bare "~" or a "~/" prefix is expanded; "~name" and paths with a tilde elsewhere are
// returned unchanged.
std::string expand_home(const std::string& path) {
  if (path == "~") return platform::home_folder().string();
  if (path.starts_with("~/")) return (platform::home_folder() / path.substr(2)).string();
  return path;
}

std::set<std::string> excluded_set() {
  ServiceLock lock(service_lock());
  ProjectStore* store = project_state().store.get();
  return store ? store->read_excluded() : std::set<std::string>{};
}

ProjectContext project_context() {
  ServiceLock lock(service_lock());
  return project_context(load_cfg());
}

// Without an open store, the context carries only the configuration and the day, and it returns
// before open is set.
ProjectContext project_context(const Json& cfg) {
  ServiceLock lock(service_lock());
  ProjectContext ctx;
  ctx.cfg = cfg;
  ProjectStore* store = project_state().store.get();
  // An open store may give its own day; without one, the day comes from the configuration's
  // day_start.
  ctx.day = store ? store->today(ctx.cfg) : writing_day(ctx.cfg);
  // The engine's functions take the day from TODAY(): it is set here, once
  // per context, to the day the operation works with.
  set_TODAY(ctx.day);
  if (!store) return ctx;
  ctx.store = store;
  ctx.excluded = store->read_excluded();
  // One reading of every chapter, split into the counted and the excluded.
  ctx.chapters = store->chapters(ctx.cfg, ctx.excluded);
  for (const ChapterRow& row : ctx.chapters) (row.excluded ? ctx.excluded_rows : ctx.rows).push_back(row);
  History stored = store->read_history();
  // stored_hist is filled only when there are exclusions; otherwise hist is the stored history
  // itself and no filtered copy is made.
  if (ctx.excluded.empty()) {
    ctx.hist = std::move(stored);
  } else {
    ctx.hist = effective_history(stored, ctx.excluded);
    ctx.stored_hist = std::move(stored);
  }
  ctx.stored_chal = store->read_challenge();
  ctx.chal = effective_challenge(ctx.stored_chal, ctx.excluded);
  ctx.name = store->name();
  ctx.dir = store->folder();
  ctx.open = true;
  return ctx;
}

ProjectContext require_project() {
  ServiceLock lock(service_lock());
  ProjectContext ctx = project_context();
  if (!ctx.open) throw ServiceError("Open a project first.");
  return ctx;
}

Json project_info() {
  ServiceLock lock(service_lock());
  const ProjectStore* store = project_state().store.get();
  Json info = Json::object();
  info["open"] = store != nullptr;
  info["root_dir"] = store ? store->root() : "";
  info["name"] = store ? store->name() : "";
  // The demo is the one project without a folder to save into.
  info["demo"] = store != nullptr && !store->folder();
  return info;
}

Json open_project(const std::string& raw_path, bool save) {
  ServiceLock lock(service_lock());
  const std::string path = expand_home(raw_path);
  std::error_code ec;
  // The error_code form makes an unreadable path report "not a folder" instead of throwing, and
  // the check happens before any state changes.
  if (path.empty() || !fs::is_directory(path, ec)) throw ServiceError("'" + path + "' is not a folder.");
  const std::string name = folder_name(path);
  if (ends_with_ci(name, ".scriv")) {
    throw ServiceError("'" + name +
                       "' is a Scrivener project. Open the folder that holds it instead: TallyLeaf keeps its "
                       "history beside the project, never inside it.");
  }
  Json cfg = load_cfg();
  const std::string pattern = json_string(cfg, "pattern", "chap*.md");
  // When no chapter matches, a Scrivener bundle in the folder gets its own message; otherwise the
  // 400 error carries suggestions, other formats and unreadable files for the interface to show.
  if (find_chapter_files(path, pattern).empty()) {
    if (std::optional<fs::path> project = scrivener_bundle(path)) {
      std::string project_name = project->stem().string();
      throw ServiceError("The Scrivener project '" + project_name +
                         "' has no text in its Draft folder yet (texts switched off in Include in Compile are "
                         "skipped).");
    }
    Json data = Json::object();
    data["reason"] = "no_chapters";
    data["folder"] = path;
    data["name"] = name;
    data["pattern"] = pattern;
    data["suggestions"] = chapter_folders_below(path, pattern);
    data["other_files"] = other_format_records(other_formats(path, pattern));
    data["unreadable"] = skipped_records(skipped_files(path, "*"));
    data["formats"] = supported_text();
    throw ServiceError("No chapter files found in '" + name + "'.", 400, data);
  }
  ProjectState& st = project_state();
  // The previous folder is autosaved only when a different folder replaces it, so reopening the
  // same folder does not save it again.
  if (st.folder() && st.store->root() != path) autosave_quietly("switch");
  // The files are renamed before the store is built, so the new store finds them under their
  // current names.
  migrate_legacy_files(path);
  st.store = std::make_unique<FolderStore>(path);
  cfg = load_cfg();
  cfg["dir"] = path;
  // The opened path goes first and any earlier copy of it is dropped, with the list capped at
  // RECENT_MAX: opening A with [B, A, C] gives [A, B, C].
  Json recent = Json::array();
  recent.push_back(path);
  for (const Json& entry : recent_list(cfg)) {
    if (entry != path && recent.size() < RECENT_MAX) recent.push_back(entry);
  }
  cfg["recent"] = recent;
  save_cfg(cfg);
  reset_watch();
  if (save) autosave_quietly("open");
  return project_info();
}

Json open_demo() {
  ServiceLock lock(service_lock());
  // The project being left is autosaved before the demo store replaces it, just as when switching
  // folders.
  autosave_quietly("switch");
  project_state().store = std::make_unique<DemoStore>();
  reset_watch();
  return project_info();
}

Json close_project() {
  ServiceLock lock(service_lock());
  autosave_quietly("close");
  project_state().store.reset();
  reset_watch();
  return project_info();
}

Json get_recent() {
  ServiceLock lock(service_lock());
  return Json{{"recent", recent_list(load_cfg())}};
}

Json remove_recent(const std::string& path) {
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  Json kept = Json::array();
  for (const Json& entry : recent_list(cfg)) {
    if (entry != path) kept.push_back(entry);
  }
  cfg["recent"] = kept;
  save_cfg(cfg);
  return Json{{"recent", kept}};
}

Json clear_recent() {
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  cfg["recent"] = Json::array();
  save_cfg(cfg);
  return Json{{"recent", Json::array()}};
}

namespace {

// The writing day for the day start of `cfg` at the local time `now`.
Date writing_day_at(const Json& cfg, const LocalDateTime& now) {
  // A missing or non-number day_start leaves the calendar date of now as the writing day.
  if (!cfg.contains("day_start")) return now.date;
  const Json& v = cfg["day_start"];
  return v.is_number() ? today_date(v, now) : now.date;
}

// When the writing day now starts later, the open folder's records of the
// day that has not begun yet (the snapshot and the activity tally dated after
// the new writing day) become the new writing day's, so no words are filed
// under a day after today. Never gets in the way of the saved settings.
void refile_later_day(const Json& before, const Json& after) {
  ProjectState& state = state_record();
  // Only an open store that can save is refiled, which leaves out the demo.
  if (!state.store || !state.store->can_save()) return;
  const std::time_t t = std::chrono::system_clock::to_time_t(wall_clock());
  std::tm tm{};
  localtime_r(&t, &tm);
  const LocalDateTime now{Date::from_ymd(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                         static_cast<unsigned>(tm.tm_mday)),
                          tm.tm_hour, tm.tm_min, tm.tm_sec};
  const Date was = writing_day_at(before, now), day = writing_day_at(after, now);
  // Only a writing day that moves earlier is refiled: at 3 a.m., raising day_start from 0 to 4
  // makes the writing day the previous date, and the records filed under the calendar date move to
  // it.
  if (day >= was) return;
  try {
    state.store->update_history([&](History& hist) { refile_snapshots(hist, day, was); }, false);
  } catch (...) {
    // The settings are saved; the day's records stay where they were.
  }
  try {
    refile_activity(*state.store->folder(), day, was);
  } catch (...) {
    // Like a checkpoint, never in the way.
  }
}

}  // namespace

Json save_settings(const Json& body) {
  static const char* kNumbers = "Chapters, minimum and maximum must be whole numbers.";
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  const Json before = cfg;
  std::optional<long long> chapters = whole_number(body, "chapters");
  std::optional<long long> min = whole_number(body, "min");
  std::optional<long long> max = whole_number(body, "max");
  // All three numbers and a pattern key must be present before any range is checked, so a missing
  // field gets the whole-numbers message.
  if (!chapters || !min || !max || !body.contains("pattern")) throw ServiceError(kNumbers);
  cfg["chapters"] = *chapters;
  cfg["min"] = *min;
  cfg["max"] = *max;
  // A pattern that is not a string, or is blank after trimming, leaves the saved pattern as it
  // was.
  std::string pattern = body["pattern"].is_string() ? std::string(trim(body["pattern"].get<std::string>())) : "";
  if (!pattern.empty()) {
    if (!pattern_is_safe(pattern)) {
      throw ServiceError(
          "The filename pattern has to stay inside the manuscript folder: no leading / or ~, and no '..'.");
    }
    cfg["pattern"] = pattern;
  }
  // headings defaults to false and show_marks to true when the body leaves them out.
  cfg["headings"] = body.contains("headings") ? truthy(body["headings"], false) : false;
  cfg["show_marks"] = body.contains("show_marks") ? truthy(body["show_marks"], true) : true;
  for (const char* key : {"streak_min", "day_start"}) {
    // An absent or null streak_min or day_start keeps the saved value; any other value must be a
    // whole number.
    if (!body.contains(key) || body[key].is_null()) continue;
    std::optional<long long> n = whole_number(body, key);
    if (!n) throw ServiceError(kNumbers);
    cfg[key] = *n;
  }
  // Every check runs on the local copy before save_cfg, so a rejected body leaves the saved file
  // as it was.
  if (*chapters < 1 || *min < 1 || *max < 1 || *min > *max) {
    throw ServiceError("Use positive numbers, with the minimum no larger than the maximum.");
  }
  long long day_start = json_int(cfg, "day_start", 0);
  // The range is checked on the merged configuration, so a day_start already saved outside 0 to 6
  // also blocks the save.
  if (day_start < 0 || day_start > 6) throw ServiceError("The writing day can start between midnight and 6 a.m.");
  if (json_int(cfg, "streak_min", 250) < 1) throw ServiceError("A streak day needs at least 1 written word.");
  save_cfg(cfg);
  // Refiling runs only after the new settings are saved, and it catches its own errors, so the
  // result is ok either way.
  refile_later_day(before, cfg);
  return Json{{"ok", true}};
}

Json set_theme(const std::string& theme) {
  // The theme is checked against THEMES before the lock is taken or the configuration is read.
  if (std::find_if(THEMES.begin(), THEMES.end(), [&](const char* t) { return theme == t; }) == THEMES.end()) {
    throw ServiceError("Unknown theme.");
  }
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  cfg["theme"] = theme;
  save_cfg(cfg);
  return Json{{"ok", true}};
}

}  // namespace tallyleaf::app
