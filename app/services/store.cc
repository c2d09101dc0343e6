// The folder store and the demo store, member by member in the order of the
// interface: what the project is, its chapters, the history, the activity
// log, the challenge, the exclusions, the list records and erasing.
#include "app/services/store.h"

#include <algorithm>
#include <optional>

#include "app/services/autosave.h"
#include "app/services/demo.h"
#include "app/services/resets.h"
#include "app/services/settings.h"
#include "app/services/state.h"
#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/data_files.h"

namespace tallyleaf::app {

// Takes the last path component, dropping trailing separators first. "/x/Book/" has an empty
// filename, so the loop steps up to "/x/Book" and answers "Book". "/" has no relative path, so the
// loop stops with an empty name and the path is answered as given.
std::string folder_name(const std::string& path) {
  fs::path p(path);
  while (!p.empty() && p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  std::string name = p.filename().string();
  return name.empty() ? path : name;
}

// ---------------------------------------------------------------- the folder

FolderStore::FolderStore(std::string path) : path_(std::move(path)) {}

// The folder's last component, taken from the path as the writer gave it.
std::string FolderStore::name() const { return folder_name(path_); }

// Folder projects follow the configured writing day rather than a fixed date.
Date FolderStore::today(const Json& cfg) const { return writing_day(cfg); }

std::vector<ChapterRow> FolderStore::chapters(const Json& cfg, const std::set<std::string>& excluded) {
  // Falls back to the "chap*.md" pattern and to no heading titles when the configuration lacks
  // them.
  return gather(path_, json_string(cfg, "pattern", "chap*.md"), json_bool(cfg, "headings", false), true, excluded);
}

// A damaged history file is set aside once and reads as empty instead of failing the operation;
// `backup` adds a ".bak" copy before a change.
HistoryUpdate FolderStore::history_rules(bool backup) {
  HistoryUpdate how;
  how.reading.damaged = DamagedHistory::kSetAsideOnce;
  how.backup = backup;
  return how;
}

History FolderStore::read_history() {
  // Only the snapshots of the read are kept; the rest of the read result is dropped.
  return std::move(tallyleaf::read_history(fs::path(path_) / HISTORY_FILE, history_rules().reading).snapshots);
}

void FolderStore::update_history(const std::function<void(History&)>& change, bool backup) {
  // The lock is re-entrant, so callers that already hold it can still call this; the file's own
  // lock is taken inside update_history.
  ServiceLock lock(service_lock());
  tallyleaf::update_history(
      fs::path(path_) / HISTORY_FILE, [&](HistoryRead& read) { change(read.snapshots); }, history_rules(backup));
}

Json FolderStore::save_today(const std::vector<ChapterRow>& rows, const std::string& source) {
  ServiceLock lock(service_lock());
  Json entry;
  // The entry is built from the snapshots read inside the locked update, so it compares against
  // the file as it is at that moment. put_snapshot then stores it in place of any entry for today.
  tallyleaf::update_history(
      fs::path(path_) / HISTORY_FILE,
      [&](HistoryRead& read) {
        entry = todays_snapshot(rows, read.snapshots, source).entry;
        put_snapshot(read.snapshots, entry);
      },
      history_rules());
  return entry;
}

// Any exception from the activity log is swallowed, so a save never fails because of it.
void FolderStore::track(const Json& cfg, const std::vector<ChapterRow>& rows) {
  try {
    record_activity(path_, rows, activity_rules(cfg), TODAY());
  } catch (...) {
    // A checkpoint never gets in the way of a save.
  }
}

void FolderStore::forget_activity_day(const std::string& day) {
  try {
    drop_activity_day(path_, day);
  } catch (...) {
    // The day's figures fall back to estimates from the snapshots anyway.
  }
}

std::optional<Json> FolderStore::read_challenge() { return load_challenge(path_); }

void FolderStore::write_challenge(const Json& chal) { tallyleaf::save_challenge(path_, chal); }

std::set<std::string> FolderStore::read_excluded() { return load_excluded(path_); }

void FolderStore::write_excluded(const std::set<std::string>& names) { save_excluded(path_, names); }

Json FolderStore::read_list(const ListRecord& record) {
  // A missing, unreadable or non-list file reads as an empty list.
  std::optional<Json> stored = read_json_file(fs::path(path_) / record.file);
  return stored && stored->is_array() ? *stored : Json::array();
}

void FolderStore::write_list(const ListRecord& record, const Json& list) {
  write_json_atomic(fs::path(path_) / record.file, list);
}

ErasedData FolderStore::erase_data() {
  // File by file, so a failure part-way leaves what was handled handled. The
  // history and the activity log are removed under their lock files, so a
  // nightly save running at that moment cannot write half of one back.
  ErasedData erased{Json::array(), Json::array()};
  for (const char* name : PROJECT_DATA_FILES) {
    const fs::path path = fs::path(path_) / name;
    // The lock is taken before the existence check and is held until the end of this file's
    // iteration.
    std::optional<FileLock> lock;
    if (path.filename() == HISTORY_FILE || path.filename() == ACTIVITY_FILE) lock.emplace(path);
    // symlink_status does not follow links, so a missing file, a symlink or a directory is skipped
    // and never removed.
    if (!fs::is_regular_file(fs::symlink_status(path))) continue;
    // If the backup throws, this file stays in place and the error propagates; files already
    // handled remain removed.
    backup_file(path, ".bak");
    fs::remove(path);
    erased.removed.push_back(name);
    erased.backups.push_back(std::string(name) + ".bak");
  }
  return erased;
}

// ---------------------------------------------------------------- the demo

DemoStore::DemoStore() : record_(demo_project()) {}

std::string DemoStore::name() const { return DEMO_NAME; }

std::string DemoStore::root() const { return DEMO_ROOT; }

Date DemoStore::today(const Json&) const { return demo_today(); }

// Rows come from the demo record and are not read from disk. Only the exclusion flag depends on
// the arguments.
std::vector<ChapterRow> DemoStore::chapters(const Json&, const std::set<std::string>& excluded) {
  std::vector<ChapterRow> rows;
  for (const Json& r : record_["rows"]) {
    ChapterRow row;
    row.file = r["file"].get<std::string>();
    row.title = r["title"].get<std::string>();
    row.words = r["words"].get<long long>();
    row.paragraphs = r["paragraphs"].get<long long>();
    row.ignored = r["ignored"].get<long long>();
    for (const Json& w : r["warnings"]) row.warnings.push_back(w.get<std::string>());
    row.excluded = excluded.contains(row.file);
    rows.push_back(std::move(row));
  }
  return rows;
}

History DemoStore::read_history() {
  const Json& hist = record_["hist"];
  // Each stored JSON snapshot becomes one element of the History.
  return History(hist.begin(), hist.end());
}

// The record is rewritten only after `change` returns, so a throw inside it leaves the demo
// history unchanged.
void DemoStore::update_history(const std::function<void(History&)>& change, bool) {
  // Kept in memory: there is no file to back up.
  History hist = read_history();
  change(hist);
  record_["hist"] = Json(hist);
}

// With chapters {a: 100, b: 50} this gives {"date": today, "total": 150, "counter":
// COUNTER_VERSION, "chapters": {a: 100, b: 50}}.
Json DemoStore::save_today(const std::vector<ChapterRow>& rows, const std::string&) {
  // The demo's entries carry no source and no saved time, and today's entry
  // goes at the end of the list.
  const std::string today = TODAY().iso();
  long long total = 0;
  Json chapters = Json::object();
  for (const ChapterRow& row : rows) {
    total = add_words(total, row.words);
    chapters[row.file] = row.words;
  }
  Json entry = Json{{"date", today}, {"total", total}, {"counter", COUNTER_VERSION}, {"chapters", chapters}};
  Json kept_days = Json::array();
  // Every snapshot dated today is dropped, not only the first. The others are moved out safely,
  // because the whole list is replaced afterwards.
  for (Json& snap : record_["hist"]) {
    if (snapshot_date(snap) != today) kept_days.push_back(std::move(snap));
  }
  kept_days.push_back(entry);
  record_["hist"] = std::move(kept_days);
  return entry;
}

std::optional<Json> DemoStore::read_challenge() {
  auto it = record_.find("chal");
  // A challenge stored as anything other than an object reads as none.
  if (it == record_.end() || !it->is_object()) return std::nullopt;
  return *it;
}

void DemoStore::write_challenge(const Json& chal) { record_["chal"] = chal; }

std::set<std::string> DemoStore::read_excluded() {
  std::set<std::string> names;
  auto it = record_.find("excluded");
  if (it == record_.end() || !it->is_array()) return names;
  for (const Json& name : *it) {
    // Entries that are not strings are skipped.
    if (name.is_string()) names.insert(name.get<std::string>());
  }
  return names;
}

void DemoStore::write_excluded(const std::set<std::string>& names) {
  Json list = Json::array();
  for (const std::string& name : names) list.push_back(name);
  record_["excluded"] = list;
}

Json DemoStore::read_list(const ListRecord& record) {
  // A list key is absent until that list is first written, and it then reads as empty.
  auto it = record_.find(record.key);
  return it != record_.end() && it->is_array() ? *it : Json::array();
}

void DemoStore::write_list(const ListRecord& record, const Json& list) { record_[record.key] = list; }

ErasedData DemoStore::erase_data() {
  // Reset rebuilds the demo from scratch; no backups are made, so the backup list is empty.
  record_ = demo_project();
  return ErasedData{Json::array({"demo project changes"}), Json::array()};
}

}  // namespace tallyleaf::app
