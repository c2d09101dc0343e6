// The project store: where the open project's records live. One interface,
// ProjectStore, with two implementations: FolderStore keeps them in the data
// files of a manuscript folder, DemoStore in the in-memory demo record.
//
// The file is organised as: the named list records, the interface (what the
// project is, its chapters, then one group per record: history, activity,
// challenge, exclusions, archive and other list records, erasing), and the
// two implementations. Every service operation reaches the records through
// the store of the project state, so an operation reads the same way whether
// a folder or the demo is open; the few places where the demo answers
// differently ask the store whether it has a folder to save into.
//
// REQUIRES for every member: service_lock() held.
#ifndef TALLYLEAF_APP_SERVICES_STORE_H_
#define TALLYLEAF_APP_SERVICES_STORE_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf::app {

namespace fs = std::filesystem;

// A folder's last path component, as the project's name ("Book" for "/x/Book/").
std::string folder_name(const std::string& path);

// A record kept as one JSON list: its file in a manuscript folder and its key
// in the demo record. A list record added later (the sprint log's writer)
// goes through the same two calls; a record of another shape (the progress
// record, an object) gets its own pair of members beside them.
struct ListRecord {
  const char* file;  // the data file's name inside the folder
  const char* key;   // the demo record's key
};

// The archive of past challenges.
inline constexpr const char* PAST_FILE = ".tallyleaf_past.json";
inline constexpr ListRecord ARCHIVE_RECORD = {PAST_FILE, "past"};
// The sprint log, read by the report.
inline constexpr ListRecord SPRINT_RECORD = {".tallyleaf_sprints.json", "sprints"};

// What erasing a project's data removed: the names removed and the backups made.
struct ErasedData {
  Json removed;  // list of names removed
  Json backups;  // list of backup file names made
};

// The open project's records, read and written the same way for a folder and
// for the demo, so that operations carry no branch of their own for either.
class ProjectStore {
 public:
  virtual ~ProjectStore() = default;

  // The project's name ("Book" for "/x/Book", or the demo's name).
  virtual std::string name() const = 0;
  // The root shown in the project info: the folder as given, or the demo's label.
  virtual std::string root() const = 0;
  // The folder to save into; none for a project that lives in memory.
  virtual std::optional<fs::path> folder() const = 0;
  // Whether the project has a folder to save files into.
  bool can_save() const { return folder().has_value(); }
  // The current day for the configuration `cfg`: the writing day, or the demo's fixed day.
  virtual Date today(const Json& cfg) const = 0;

  // Every chapter row, the ones named in `excluded` included and flagged, in
  // the project's order; the folder is read with the configured pattern and headings.
  virtual std::vector<ChapterRow> chapters(const Json& cfg, const std::set<std::string>& excluded) = 0;

  // The stored snapshots, as they are stored (a damaged history file is set
  // aside and reads as empty). Throws fs::filesystem_error when the file cannot be read.
  virtual History read_history() = 0;
  // Changes the stored snapshots as one step: `change` edits the list (a throw
  // leaves it as it was); a folder's file is first copied to ".bak" when
  // `backup` is set, and the update runs under the history's lock file.
  virtual void update_history(const std::function<void(History&)>& change, bool backup) = 0;
  // Stores today's snapshot of `rows` (every chapter, excluded ones included)
  // with `source`, replacing today's entry; answers the entry.
  virtual Json save_today(const std::vector<ChapterRow>& rows, const std::string& source) = 0;

  // Books an activity checkpoint of `rows` (every chapter); failures are
  // ignored. The demo keeps no activity log.
  virtual void track(const Json& cfg, const std::vector<ChapterRow>& rows) = 0;
  // Forgets the activity tally of `day` ("YYYY-MM-DD"); failures are ignored.
  virtual void forget_activity_day(const std::string& day) = 0;

  // The challenge as stored (not made effective), or none.
  virtual std::optional<Json> read_challenge() = 0;
  // Stores the challenge whole; a failed write is warned about, not raised.
  virtual void write_challenge(const Json& chal) = 0;

  // The excluded file names.
  virtual std::set<std::string> read_excluded() = 0;
  // Stores the excluded file names. Throws fs::filesystem_error when they cannot be written.
  virtual void write_excluded(const std::set<std::string>& names) = 0;

  // A list record; an empty list when it is missing, unreadable or not a list.
  virtual Json read_list(const ListRecord& record) = 0;
  // Replaces a list record whole.
  virtual void write_list(const ListRecord& record, const Json& list) = 0;
  // The archive of past challenges.
  Json read_archive() { return read_list(ARCHIVE_RECORD); }
  void write_archive(const Json& entries) { write_list(ARCHIVE_RECORD, entries); }

  // Erases the project's data: a folder's data files are each copied to
  // ".bak" and removed, the demo is built afresh.
  virtual ErasedData erase_data() = 0;
};

// A manuscript folder's records, in its data files.
class FolderStore : public ProjectStore {
 public:
  // `path`: the folder as the writer gave it, "~" expanded.
  explicit FolderStore(std::string path);

  // How the service reads and changes the history file: a damaged file is
  // set aside once per damaged content and reads as empty, nothing is said
  // on the error stream, and the file gets its once-a-day ".autobak" copy;
  // `backup`: a ".bak" copy before the change too.
  static HistoryUpdate history_rules(bool backup = false);

  std::string name() const override;
  std::string root() const override { return path_; }
  std::optional<fs::path> folder() const override { return fs::path(path_); }
  Date today(const Json& cfg) const override;
  std::vector<ChapterRow> chapters(const Json& cfg, const std::set<std::string>& excluded) override;
  History read_history() override;
  void update_history(const std::function<void(History&)>& change, bool backup) override;
  Json save_today(const std::vector<ChapterRow>& rows, const std::string& source) override;
  void track(const Json& cfg, const std::vector<ChapterRow>& rows) override;
  void forget_activity_day(const std::string& day) override;
  std::optional<Json> read_challenge() override;
  void write_challenge(const Json& chal) override;
  std::set<std::string> read_excluded() override;
  void write_excluded(const std::set<std::string>& names) override;
  Json read_list(const ListRecord& record) override;
  void write_list(const ListRecord& record, const Json& list) override;
  ErasedData erase_data() override;

 private:
  std::string path_;  // the folder as the writer gave it
};

// The demo project's records, in the demo record: {"rows", "hist", "chal"},
// and "excluded" and the list records once they are written. Nothing of it
// is read from or written to disk.
class DemoStore : public ProjectStore {
 public:
  // A fresh demo.
  DemoStore();

  std::string name() const override;
  std::string root() const override;
  std::optional<fs::path> folder() const override { return std::nullopt; }
  Date today(const Json& cfg) const override;
  std::vector<ChapterRow> chapters(const Json& cfg, const std::set<std::string>& excluded) override;
  History read_history() override;
  void update_history(const std::function<void(History&)>& change, bool backup) override;
  Json save_today(const std::vector<ChapterRow>& rows, const std::string& source) override;
  void track(const Json&, const std::vector<ChapterRow>&) override {}
  void forget_activity_day(const std::string&) override {}
  std::optional<Json> read_challenge() override;
  void write_challenge(const Json& chal) override;
  std::set<std::string> read_excluded() override;
  void write_excluded(const std::set<std::string>& names) override;
  Json read_list(const ListRecord& record) override;
  void write_list(const ListRecord& record, const Json& list) override;
  ErasedData erase_data() override;

  // The demo record itself.
  const Json& record() const { return record_; }
  Json& record() { return record_; }

 private:
  Json record_;  // the demo record
};

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_STORE_H_
