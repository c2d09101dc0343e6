// The five resets. Erasing a project's data goes through its store (for a
// folder file by file: each present data file is copied to its ".bak" name
// and then deleted, so a failure part-way leaves what was handled handled and
// nothing lost; for the demo a fresh demo).
#include "app/services/resets.h"

#include "app/services/autosave.h"
#include "app/services/settings.h"
#include "app/services/watcher.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

namespace {

Json reset_result(Json removed, Json backups) { return Json{{"removed", std::move(removed)}, {"backups", std::move(backups)}}; }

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

Json reset(const std::string& kind) {
  if (kind == "settings") return reset_settings();
  if (kind == "recent") return clear_recent();
  if (kind == "project-data") return erase_project_data();
  if (kind == "today-snapshot") return delete_today_snapshot();
  if (kind == "everything") return reset_everything();
  throw ServiceError("Unknown reset.");
}

}  // namespace tallyleaf::app
