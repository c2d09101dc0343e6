// The five resets. Removal goes file by file: each present data file is
// copied to its ".bak" name and then deleted, so a failure part-way leaves
// what was handled handled and nothing lost.
#include "app/services/resets.h"

#include "app/services/autosave.h"
#include "app/services/demo.h"
#include "app/services/settings.h"
#include "app/services/watcher.h"
#include "engine/activity.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

namespace {

Json reset_result(Json removed, Json backups) { return Json{{"removed", std::move(removed)}, {"backups", std::move(backups)}}; }

// Backs up and removes the files of `names` present in `folder`, in order.
// The history and the activity log are removed under their lock files, so a
// nightly save running at that moment cannot write half of one back.
Json remove_with_backups(const fs::path& folder) {
  Json removed = Json::array(), backups = Json::array();
  for (const char* name : PROJECT_DATA_FILES) {
    const fs::path path = folder / name;
    std::optional<FileLock> lock;
    if (path.filename() == HISTORY_FILE || path.filename() == ACTIVITY_FILE) lock.emplace(path);
    if (!fs::is_regular_file(fs::symlink_status(path))) continue;
    backup_file(path, ".bak");
    fs::remove(path);
    removed.push_back(name);
    backups.push_back(std::string(name) + ".bak");
  }
  return reset_result(removed, backups);
}

}  // namespace

Json reset_settings() {
  ServiceLock lock(service_lock());
  Json cfg = load_cfg();
  for (const char* key : SETTING_KEYS) cfg.erase(key);
  save_cfg(cfg);
  return reset_result(Json::array({"settings"}), Json::array());
}

Json erase_project_data() {
  ServiceLock lock(service_lock());
  ProjectState& st = project_state();
  if (st.demo) {
    st.demo = demo_project();
    return reset_result(Json::array({"demo project changes"}), Json::array());
  }
  if (!st.dir) throw ServiceError("Open a project first.");
  return remove_with_backups(*st.dir);
}

Json delete_today_snapshot() {
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  const std::string today = TODAY().iso();
  auto drop_today = [&](History& hist) {
    if (std::erase_if(hist, [&](const Snapshot& snap) { return snapshot_date(snap) == today; }) == 0) {
      throw ServiceError("There is no snapshot for today.");
    }
  };
  if (ctx.demo) {
    Json& demo = *project_state().demo;
    History hist(demo["hist"].begin(), demo["hist"].end());
    drop_today(hist);
    demo["hist"] = Json(hist);
    return reset_result(Json::array({"today's snapshot"}), Json::array());
  }
  update_history(*ctx.dir / HISTORY_FILE, drop_today, true);
  try {
    drop_activity_day(*ctx.dir, today);
  } catch (...) {
    // The day's tally falls back to estimates on the next reading anyway.
  }
  auto_record().paused_day = today;
  bump();
  return reset_result(Json::array({"today's snapshot"}), Json::array({std::string(HISTORY_FILE) + ".bak"}));
}

Json reset_everything() {
  ServiceLock lock(service_lock());
  Json removed = Json::array(), backups = Json::array();
  ProjectState& st = project_state();
  if (st.dir || st.demo) {
    Json erased = erase_project_data();
    removed = erased["removed"];
    backups = erased["backups"];
  }
  reset_settings();
  clear_recent();
  removed.push_back("settings");
  removed.push_back("recent folders");
  // Closed without the closing save: that would write back what was just removed.
  st.dir.reset();
  st.demo.reset();
  reset_watch();
  return reset_result(removed, backups);
}

Json reset(const std::string& kind) {
  if (kind == "settings") return reset_settings();
  if (kind == "recent") return clear_recent();
  if (kind == "project-data") return erase_project_data();
  if (kind == "today-snapshot") return delete_today_snapshot();
  if (kind == "everything") return reset_everything();
  throw ServiceError("Unknown reset.");
}

}  // namespace tallyleaf::app
