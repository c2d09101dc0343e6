// The data files of a manuscript folder and the writing day.
//
// Organised in four groups: the file names and the counting version stamped
// into readings; the table of operating-system calls that every write goes
// through (so tests can make any of them fail); the safe ways of writing a
// data file (atomic replacement, the lock file of the activity log, setting a
// damaged file aside) and the one-time rename of files left under the former
// ".quirelog_" prefix; and the writing day with the process-wide `TODAY`.
#ifndef TALLYLEAF_ENGINE_DATA_FILES_H_
#define TALLYLEAF_ENGINE_DATA_FILES_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/dates.h"
#include "engine/json_io.h"

namespace tallyleaf {

namespace fs = std::filesystem;

// File names inside a manuscript folder (PROJECT_FILE lives in chapters.h).
inline constexpr const char* HISTORY_FILE = ".tallyleaf_history.json";
inline constexpr const char* ACTIVITY_FILE = ".tallyleaf_activity.json";
inline constexpr const char* CHALLENGE_FILE = ".tallyleaf_challenge.json";

// Version of the word-counting rules, stamped into every snapshot and every
// challenge baseline taken from the manuscript.
inline constexpr int COUNTER_VERSION = 2;

// ---------------------------------------------------------------------------
// Operating-system calls used to write data files. Each entry behaves like the
// POSIX call of the same name (returns -1 and sets errno on failure). Tests
// swap single entries to make a write, a sync or a rename fail, and put the
// table back afterwards.
struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);    // open(2)
  ssize_t (*read)(int fd, void* data, size_t size);         // read(2)
  ssize_t (*write)(int fd, const void* data, size_t size);  // write(2)
  int (*fsync)(int fd);                                     // fsync(2), files and folders
  int (*close)(int fd);                                     // close(2)
  int (*rename)(const char* from, const char* to);          // rename(2)
  int (*unlink)(const char* path);                          // unlink(2)
  int (*stat)(const char* path, struct stat* st);           // stat(2)
};

// The table of the real calls.
FileOps default_file_ops();
// The table in use (process-wide). REQUIRES: not changed while another
// thread writes data files.
FileOps& file_ops();

// ---------------------------------------------------------------------------
// Reading and writing data files.

// The whole content of the file at `path`, read in large blocks. Throws
// fs::filesystem_error when it cannot be opened or read.
std::string read_data_file(const fs::path& path);

// Replaces the file at `path` with `bytes` so that readers, and the disk after
// a crash or power cut, hold either the old file or the new one: the bytes go
// to "{path}.tmp", are synced to disk, the temporary file is renamed over the
// target and the folder is synced. Throws fs::filesystem_error naming the
// failing step; the target is then untouched and the temporary file removed.
void write_file_atomic(const fs::path& path, const std::string& bytes);

// `data` in the data-file layout (to_json_text) written by write_file_atomic.
void write_json_atomic(const fs::path& path, const Json& data);

// The lock file could not be had in time. what() is the writer's message:
// "{lock file name} is held by another TallyLeaf".
class LockTimeout : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Gives one process at a time the right to update the file at `path`, through
// the lock file "{path}.lock" created exclusively. A lock file older than
// `stale_seconds` was left by a process that died and is taken over. Waits at
// most `wait_seconds` (polling every 0.05 s), then throws LockTimeout; a lock
// file that cannot be created for another reason than being there (a missing
// folder) throws fs::filesystem_error at once. The lock file is removed when the guard goes out of scope, on every path. Not
// re-entrant: a process must not take it twice for the same file.
class FileLock {
 public:
  explicit FileLock(const fs::path& path, double wait_seconds = 3.0, double stale_seconds = 30.0);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock file's path.
  const fs::path& lock_path() const { return lock_path_; }

 private:
  fs::path lock_path_;  // "{path}.lock"
};

// Copies a data file that could not be parsed to "{path}.corrupt-YYYYMMDD-HHMMSS"
// (local time now; "-2", "-3", ... added when that name exists) beside it,
// durably, and returns the copy's path. The file
// itself is left in place. Throws fs::filesystem_error when the file cannot be
// read or the copy cannot be written.
fs::path set_aside_corrupt(const fs::path& path);

// Copies the file at `path` to `path` + `suffix` durably (write_file_atomic),
// with its modification time, replacing an older copy. Throws
// fs::filesystem_error when the file cannot be read or the copy written.
void backup_file(const fs::path& path, const std::string& suffix);

// Renames every ".quirelog_*" entry of `directory` to ".tallyleaf_*" unless an
// entry of the new name exists. Never fails; a failed rename is retried on the
// next run.
void migrate_legacy_files(const fs::path& directory);

// ---------------------------------------------------------------------------
// The writing day.

// A local wall-clock date and time, without a time zone.
struct LocalDateTime {
  Date date;       // the calendar date
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59 (60 on a leap second)
};

// The local time now.
LocalDateTime local_now();

// "YYYYMMDD-HHMMSS", the stamp of a set-aside file.
std::string compact_timestamp(const LocalDateTime& t);

// The writing day at `now` (the local time now when absent): the date of `now`
// moved back by `day_start` hours. `day_start` counts only when it is a whole
// number from 0 to 12; anything else (negative, above 12, a fraction, a text,
// null) counts as 0.
Date today_date(const Json& day_start = 0, const std::optional<LocalDateTime>& now = std::nullopt);

// The process-wide writing day that engine operations treat as today. Starts
// as the calendar date when first read; the front ends set it. Safe to call
// from any thread.
Date TODAY();
void set_TODAY(Date day);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_DATA_FILES_H_
