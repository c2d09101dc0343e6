// The archive of past challenges: building an entry from the dashboard's
// daily record, and reading, storing, listing and deleting entries.
#include "app/services/archive.h"

#include <algorithm>

#include "app/services/dashboard.h"
#include "app/services/share.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

namespace {

// Whether a daily record has a challenge with days to archive.
bool archivable(const Json& daily) {
  // A record is archivable only when it is an object marked "configured" (a missing flag reads as
  // false), carries no "error", and has a non-empty "days" array.
  if (!daily.is_object() || !json_bool(daily, "configured", false) || daily.contains("error")) return false;
  auto days = daily.find("days");
  return days != daily.end() && days->is_array() && !days->empty();
}

// The stored entries of the open project (an empty list when they are
// missing, unreadable or not a list, or nothing is open).
// REQUIRES: service_lock() held.
Json read_archive() {
  // With no project open the store pointer is null, so the archive reads as an empty list.
  ProjectStore* store = project_state().store.get();
  return store ? store->read_archive() : Json::array();
}

// Replaces the stored entries. REQUIRES: service_lock() held.
void write_archive(const Json& entries) {
  // With no store open the write is dropped, and nothing is reported.
  if (ProjectStore* store = project_state().store.get()) store->write_archive(entries);
}

std::string id_of(const Json& entry) { return json_string(entry, "id", ""); }
std::string start_of(const Json& entry) { return json_string(entry, "start", ""); }

}  // namespace

Json archive_entry(const Json& daily) {
  const Json sums = summary_numbers(daily);
  Json entry = Json::object();
  // The id joins the summary's start and end with "_": start S and end E give "S_E", so moving
  // either date makes a new entry.
  entry["id"] = json_string(sums, "start", "") + "_" + json_string(sums, "end", "");
  for (const char* key : {"name", "start", "end", "goal", "net", "pct", "days_total", "work_days", "days_logged",
                          "written_total", "cut_total", "avg", "best", "longest_streak", "reached"}) {
    entry[key] = sums[key];
  }
  Json cum = Json::array();
  // "cum" keeps each day's "net" in the order of "days", with 0 for a day without one.
  if (auto days = daily.find("days"); days != daily.end() && days->is_array()) {
    for (const Json& day : *days) cum.push_back(json_int(day, "net", 0));
  }
  entry["cum"] = std::move(cum);
  entry["archived_on"] = TODAY().iso();
  return entry;
}

std::optional<Json> archive_payload(const Json& daily) {
  ServiceLock lock(service_lock());
  if (!archivable(daily)) return std::nullopt;
  Json entry = archive_entry(daily);
  Json kept = Json::array();
  // Dropping every stored entry with the same id before appending the new one is what makes
  // storing again a replacement.
  for (const Json& stored : read_archive()) {
    if (id_of(stored) != id_of(entry)) kept.push_back(stored);
  }
  kept.push_back(entry);
  // Starts are compared as strings, oldest first; the stable sort keeps the new entry after older
  // ones that share its start.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Json& a, const Json& b) { return start_of(a) < start_of(b); });
  write_archive(kept);
  return entry;
}

Json archive_now() {
  ServiceLock lock(service_lock());
  const ChallengeView view = challenge_guard();
  // A record that is not archivable yields nothing here, which becomes the error below.
  std::optional<Json> entry = archive_payload(view.daily);
  if (!entry) throw ServiceError("This challenge has no days to save yet.");
  return Json{{"ok", true}, {"id", (*entry)["id"]}};
}

Json list_archive() {
  ServiceLock lock(service_lock());
  const Json data = get_data();
  if (!json_bool(data, "open", false)) throw ServiceError("Open a project first.");
  Json current = nullptr;
  // A missing "daily" becomes null, which archivable rejects, so "current" stays null.
  const Json daily = data.contains("daily") ? data["daily"] : Json(nullptr);
  if (archivable(daily)) {
    current = archive_entry(daily);
    current["current"] = true;
  }
  const std::string current_id = current.is_null() ? "" : id_of(current);
  Json past = Json::array();
  for (const Json& stored : read_archive()) {
    // The stored copy of the current challenge is left out of "past" so it is not listed twice.
    if (current.is_null() || id_of(stored) != current_id) past.push_back(stored);
  }
  std::stable_sort(past.begin(), past.end(), [](const Json& a, const Json& b) { return start_of(a) > start_of(b); });
  return Json{{"past", std::move(past)}, {"current", std::move(current)}};
}

Json delete_archive(const std::string& entry_id) {
  ServiceLock lock(service_lock());
  if (!project_state().store) throw ServiceError("Open a project first.");
  const Json stored = read_archive();
  Json kept = Json::array();
  for (const Json& entry : stored) {
    if (id_of(entry) != entry_id) kept.push_back(entry);
  }
  // An unchanged size means no entry had that id; the error is thrown before anything is written.
  if (kept.size() == stored.size()) throw ServiceError("That challenge is not in the archive.");
  write_archive(kept);
  return Json{{"ok", true}};
}

}  // namespace tallyleaf::app
