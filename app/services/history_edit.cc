// The snapshot editor. Every change goes through the project's store: for a
// folder one step under the history's lock file, after a ".bak" copy of the
// file; for the demo a replacement of the in-memory list. Every check runs
// before the history changes.
#include "app/services/history_edit.h"

#include <algorithm>
#include <functional>
#include <set>

#include "app/services/autosave.h"
#include "app/services/edits.h"
#include "app/services/resets.h"
#include "app/services/settings.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

namespace {

// The open project as far as the editor needs it (its store, the
// configuration and the day, with the engine's current day set), without
// reading its figures: a long history is then read once per edit, not twice.
ProjectContext edit_target() {
  ProjectStore* store = project_state().store.get();
  if (!store) throw ServiceError("Open a project first.");
  ProjectContext ctx;
  ctx.open = true;
  ctx.store = store;
  ctx.dir = store->folder();
  ctx.cfg = load_cfg();
  ctx.day = store->today(ctx.cfg);
  set_TODAY(ctx.day);
  return ctx;
}

// The day named by the body's `date`, or "Choose a day."
Date requested_day(const Json& body) {
  std::optional<Date> day;
  if (body.is_object() && body.contains("date")) day = detail::request_date(body["date"]);
  if (!day) throw ServiceError("Choose a day.");
  return *day;
}

// Applies `change` to the open project's history and saves it (with a ".bak"
// copy of a folder's file), forgets the day's activity tally, and raises the
// change counter.
void edit_history(const ProjectContext& ctx, const std::string& day, const std::function<void(History&)>& change) {
  ctx.store->update_history(
      [&](History& hist) {
        change(hist);
        // A folder's history is written in date order; the demo's list keeps
        // the order it has, an added day at the end.
        if (ctx.store->folder()) tallyleaf::sort_by_date(hist);
      },
      true);
  ctx.store->forget_activity_day(day);
  bump();
}

}  // namespace

Json set_snapshot(const Json& body) {
  ServiceLock lock(service_lock());
  const ProjectContext ctx = edit_target();
  const Date day = requested_day(body);
  if (day >= ctx.day) {
    throw ServiceError("Only days before today can be changed here. Today's total is saved from your manuscript.");
  }
  if (day < Date::from_ymd(2000, 1, 1)) throw ServiceError("That date is too far back.");
  std::optional<long long> total = body.contains("total") ? detail::whole_number(body["total"]) : std::nullopt;
  if (!total) throw ServiceError("Enter the total as a whole number.");
  if (*total < 0 || *total > MAX_TOTAL) throw ServiceError("Enter a total between 0 and 10,000,000.");

  const std::string iso = day.iso();
  const std::set<std::string> excluded = ctx.store->read_excluded();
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
  if (day == ctx.day) return delete_today_snapshot();
  const std::string iso = day.iso();
  edit_history(ctx, iso, [&](History& hist) {
    if (std::erase_if(hist, [&](const Snapshot& s) { return snapshot_date(s) == iso; }) == 0) {
      throw ServiceError("There is no snapshot for that day.");
    }
  });
  return Json{{"ok", true}, {"date", iso}};
}

}  // namespace tallyleaf::app
