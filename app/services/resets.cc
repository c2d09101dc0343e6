// The five resets. Erasing a project's data goes through its store (for a
// folder file by file: each present data file is copied to its ".bak" name
// and then deleted, so a failure part-way leaves what was handled handled and
// nothing lost; for the demo a fresh demo).
#include "app/services/resets.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "app/services/autosave.h"
#include "app/services/settings.h"
#include "app/services/watcher.h"
#include "engine/chapters.h"
#include "engine/data_files.h"
#include "engine/settings_file.h"

namespace tallyleaf::app {

namespace {

Json reset_result(Json removed, Json backups) { return Json{{"removed", std::move(removed)}, {"backups", std::move(backups)}}; }

// The configuration as a settings reset leaves it (the base defaults laid
// under what stays), with the pattern kept when asked.
Json after_reset(const Json& cfg, bool keep_pattern) {
  Json after = cfg;
  for (const char* key : SETTING_KEYS) {
    if (keep_pattern && std::string_view(key) == "pattern") continue;
    after.erase(key);
  }
  for (const auto& [key, value] : DEFAULTS().items()) {
    if (!after.contains(key)) after[key] = value;
  }
  return after;
}

}  // namespace

Json reset_settings(bool keep_pattern) {
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  for (const char* key : SETTING_KEYS) {
    if (keep_pattern && std::string_view(key) == "pattern") continue;
    cfg.erase(key);
  }
  save_cfg(cfg);
  return reset_result(Json::array({"settings"}), Json::array());
}

Json settings_reset_preview() {
  ServiceLock lock(service_lock());
  const Json cfg = load_cfg();
  const Json after = after_reset(cfg, false);
  Json changes = Json::array();
  for (const char* key : SETTING_KEYS) {
    const Json now = cfg.contains(key) ? cfg[key] : Json();
    const Json then = after.contains(key) ? after[key] : Json();
    if (now != then) changes.push_back(Json{{"key", key}, {"now", now}, {"after", then}});
  }
  Json preview = Json::object();
  preview["changes"] = changes;
  preview["chapters"] = nullptr;
  const std::optional<fs::path> folder = project_state().folder();
  const std::string pattern = json_string(cfg, "pattern", "chap*.md");
  const std::string default_pattern = json_string(after, "pattern", "chap*.md");
  if (!folder || pattern == default_pattern) return preview;

  // The chapter files that count now and that the default pattern misses, by format.
  std::set<fs::path> kept_files;
  for (const fs::path& p : find_chapter_files(*folder, default_pattern)) kept_files.insert(p);
  const std::set<std::string> excluded = project_state().store->read_excluded();
  std::map<std::string, long long> by_ext;
  long long stop = 0;
  for (const fs::path& p : find_chapter_files(*folder, pattern)) {
    if (kept_files.contains(p) || excluded.contains(p.filename().string())) continue;
    ++by_ext[lower_extension(p)];
    ++stop;
  }
  Json kinds = Json::array();
  for (const auto& [ext, n] : by_ext) {
    auto format = FORMATS().find(ext);
    kinds.push_back(Json{{"ext", ext}, {"label", format != FORMATS().end() ? format->second.label : ext}, {"count", n}});
  }
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const Json& a, const Json& b) { return a["count"].get<long long>() > b["count"].get<long long>(); });
  preview["chapters"] = Json{{"pattern", default_pattern},
                             {"found", static_cast<long long>(kept_files.size())},
                             {"stop", stop},
                             {"stop_kinds", kinds}};
  return preview;
}

Json erase_project_data() {
  ServiceLock lock(service_lock());
  ProjectStore* store = project_state().store.get();
  if (!store) throw ServiceError("Open a project first.");
  ErasedData erased = store->erase_data();
  return reset_result(std::move(erased.removed), std::move(erased.backups));
}

Json delete_today_snapshot() {
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  const std::string today = ctx.day.iso();
  ctx.store->update_history(
      [&](History& hist) {
        if (std::erase_if(hist, [&](const Snapshot& snap) { return snapshot_date(snap) == today; }) == 0) {
          throw ServiceError("There is no snapshot for today.");
        }
      },
      true);
  // A project without a folder (the demo) changed in memory only: no backup
  // made, no activity day to forget, autosave not paused.
  if (!ctx.dir) return reset_result(Json::array({"today's snapshot"}), Json::array());
  ctx.store->forget_activity_day(today);
  auto_record().paused_day = today;
  bump();
  return reset_result(Json::array({"today's snapshot"}), Json::array({std::string(HISTORY_FILE) + ".bak"}));
}

Json reset_everything() {
  ServiceLock lock(service_lock());
  Json removed = Json::array(), backups = Json::array();
  ProjectState& st = project_state();
  if (st.store) {
    Json erased = erase_project_data();
    removed = erased["removed"];
    backups = erased["backups"];
  }
  reset_settings();
  clear_recent();
  removed.push_back("settings");
  removed.push_back("recent folders");
  // Closed without the closing save: that would write back what was just removed.
  st.store.reset();
  reset_watch();
  return reset_result(removed, backups);
}

Json reset(const std::string& kind, bool keep_pattern) {
  if (kind == "settings") return reset_settings(keep_pattern);
  if (kind == "recent") return clear_recent();
  if (kind == "project-data") return erase_project_data();
  if (kind == "today-snapshot") return delete_today_snapshot();
  if (kind == "everything") return reset_everything();
  throw ServiceError("Unknown reset.");
}

}  // namespace tallyleaf::app
