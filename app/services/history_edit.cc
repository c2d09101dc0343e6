// The snapshot editor. For a folder every change is one step under the
// history's lock file, after a ".bak" copy of the file; for the demo it only
// replaces the in-memory list. Every check runs before the history changes.
#include "app/services/history_edit.h"

#include <algorithm>
#include <functional>
#include <set>

#include "app/services/autosave.h"
#include "app/services/demo.h"
#include "app/services/edits.h"
#include "app/services/resets.h"
#include "app/services/settings.h"
#include "engine/activity.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

namespace {

// The open project as far as the editor needs it (demo or folder), with the
// engine's current day set, without reading its figures: a long history is
// then read once per edit, not twice.
ProjectContext edit_target() {
  const ProjectState& st = project_state();
  if (!st.demo && !st.dir) throw ServiceError("Open a project first.");
  ProjectContext ctx;
  ctx.open = true;
  ctx.demo = st.demo.has_value();
  if (st.dir) ctx.dir = fs::path(*st.dir);
  set_TODAY(ctx.demo ? demo_today() : writing_day(load_cfg()));
  return ctx;
}

// The day named by the body's `date`, or "Choose a day."
Date requested_day(const Json& body) {
  std::optional<Date> day;
  if (body.is_object() && body.contains("date")) day = detail::request_date(body["date"]);
  if (!day) throw ServiceError("Choose a day.");
  return *day;
}

// Applies `change` to the open project's history and saves it; for a folder
// also forgets the day's activity tally. Raises the change counter.
void edit_history(const ProjectContext& ctx, const std::string& day, const std::function<void(History&)>& change) {
  if (ctx.demo) {
    Json& demo = *project_state().demo;
    History hist(demo["hist"].begin(), demo["hist"].end());
    change(hist);
    demo["hist"] = Json(hist);
  } else {
    update_history(
        *ctx.dir / HISTORY_FILE,
        [&](History& hist) {
          change(hist);
          sort_by_date(hist);
        },
        true);
    try {
      drop_activity_day(*ctx.dir, day);
    } catch (...) {
      // The day's figures fall back to estimates from the snapshots anyway.
    }
  }
  bump();
}

}  // namespace

Json set_snapshot(const Json& body) {
  ServiceLock lock(service_lock());
  const ProjectContext ctx = edit_target();
  const Date day = requested_day(body);
  if (day >= TODAY()) {
    throw ServiceError("Only days before today can be changed here. Today's total is saved from your manuscript.");
  }
  if (day < Date::from_ymd(2000, 1, 1)) throw ServiceError("That date is too far back.");
  std::optional<long long> total = body.contains("total") ? detail::whole_number(body["total"]) : std::nullopt;
  if (!total) throw ServiceError("Enter the total as a whole number.");
  if (*total < 0 || *total > MAX_TOTAL) throw ServiceError("Enter a total between 0 and 10,000,000.");

  const std::string iso = day.iso();
  const std::set<std::string> excluded = excluded_set(ctx.dir);
  bool created = false;
  edit_history(ctx, iso, [&](History& hist) {
    auto entry = std::find_if(hist.begin(), hist.end(), [&](const Snapshot& s) { return snapshot_date(s) == iso; });
    long long excluded_words = 0;
    if (entry == hist.end()) {
      created = true;
      Snapshot added = Json::object();
      added["date"] = iso;
      added["counter"] = COUNTER_VERSION;
      added["source"] = "edited";
      added["saved_at"] = local_timestamp();
      added["total"] = *total;
      added["edited"] = true;
      hist.push_back(std::move(added));
      return;
    }
    if (const Json* chapters = snapshot_chapters(*entry)) {
      for (auto it = chapters->begin(); it != chapters->end(); ++it) {
        if (excluded.contains(it.key())) excluded_words = add_words(excluded_words, stored_words(it.value()));
      }
    }
    if (!entry->contains("original_total")) (*entry)["original_total"] = (*entry)["total"];
    (*entry)["total"] = add_words(*total, excluded_words);
    (*entry)["edited"] = true;
  });
  return Json{{"ok", true}, {"date", iso}, {"total", *total}, {"created", created}};
}

Json delete_snapshot(const Json& body) {
  ServiceLock lock(service_lock());
  const ProjectContext ctx = edit_target();
  const Date day = requested_day(body);
  if (day == TODAY()) return delete_today_snapshot();
  const std::string iso = day.iso();
  edit_history(ctx, iso, [&](History& hist) {
    if (std::erase_if(hist, [&](const Snapshot& s) { return snapshot_date(s) == iso; }) == 0) {
      throw ServiceError("There is no snapshot for that day.");
    }
  });
  return Json{{"ok", true}, {"date", iso}};
}

}  // namespace tallyleaf::app
