// The snapshot history: one saved reading of the book per writing day, kept
// in ".tallyleaf_history.json" as a JSON list of snapshot records.
//
// Snapshots stay JSON records (keys in the order they were written, unknown
// keys kept) so that rewriting the file never changes an entry the writer did
// not touch. The file holds: the one reader, writer and locked change of the
// history file that the command line and the application share, with today's
// snapshot built in one place; the view with excluded chapters taken out; the
// history rows shown and exported; the export of the daily log; and the
// command line's log and show operations.
//
// A snapshot record: "date" ("YYYY-MM-DD", unique in the file), "total"
// (words of every chapter file, excluded ones included), "counter" (the
// counting version), "chapters" (file name to words), and from the
// application "source", "saved_at", "edited", "original_total". Readers
// accept any subset beyond "date" and "total".
#ifndef TALLYLEAF_ENGINE_HISTORY_H_
#define TALLYLEAF_ENGINE_HISTORY_H_

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/dates.h"
#include "engine/json_io.h"

namespace tallyleaf {

namespace fs = std::filesystem;

// One saved reading (a JSON object; see above).
using Snapshot = Json;
// The snapshots of a history file, in file order.
using History = std::vector<Snapshot>;

// Words written and cut on one writing day.
struct DayActivity {
  long long written = 0;  // words added, summed over the files that count
  long long cut = 0;      // words removed, summed over the files that count
  bool tracked = false;   // true: from checkpoints; false: estimated from snapshots

  bool operator==(const DayActivity&) const = default;
};

// Per-day figures by date "YYYY-MM-DD".
using ActivityByDay = std::map<std::string, DayActivity>;

// {"written": .., "cut": .., "tracked": ..}
Json to_json(const DayActivity& day);
// {"YYYY-MM-DD": {...}, ...} in date order.
Json to_json(const ActivityByDay& days);

// Word counts read from data files are kept within this bound (a thousand
// million million words), so sums over hostile files cannot overflow.
inline constexpr long long MAX_STORED_WORDS = 1LL << 50;

// A word count stored in a data file: whole numbers as they are, fractions
// cut towards zero, anything else 0; clamped to +-MAX_STORED_WORDS.
inline long long stored_words(const Json& v) {
  long long n = 0;
  switch (v.type()) {
    case Json::value_t::number_integer:
      n = v.get_ref<const Json::number_integer_t&>();
      break;
    case Json::value_t::number_unsigned: {
      auto u = v.get_ref<const Json::number_unsigned_t&>();
      n = u > static_cast<Json::number_unsigned_t>(MAX_STORED_WORDS) ? MAX_STORED_WORDS
                                                                     : static_cast<long long>(u);
      break;
    }
    case Json::value_t::number_float: {
      double x = v.get_ref<const Json::number_float_t&>();
      if (!(x == x)) return 0;  // not a number
      n = x > 1e18 ? MAX_STORED_WORDS : x < -1e18 ? -MAX_STORED_WORDS : static_cast<long long>(x);
      break;
    }
    default:
      return 0;
  }
  return n > MAX_STORED_WORDS ? MAX_STORED_WORDS : n < -MAX_STORED_WORDS ? -MAX_STORED_WORDS : n;
}

// The sum of two word figures, held within +-MAX_STORED_WORDS: adding up the
// figures of a hostile file with thousands of huge counts can then never
// overflow.
inline long long add_words(long long a, long long b) {
  long long sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return a < 0 ? -MAX_STORED_WORDS : MAX_STORED_WORDS;
  return sum > MAX_STORED_WORDS ? MAX_STORED_WORDS : sum < -MAX_STORED_WORDS ? -MAX_STORED_WORDS : sum;
}

// Safe readers of a snapshot's fields: the date text ("" when missing or not
// a text), the total (0 when missing or not a number), and the chapters map
// (nullptr when missing or not an object).
std::string snapshot_date(const Snapshot& snap);
long long snapshot_total(const Snapshot& snap);
const Json* snapshot_chapters(const Snapshot& snap);

// What follows the history file's name in the name of its once-a-day copy.
inline constexpr const char* AUTOBAK = ".autobak";

// What becomes of a history file that is not JSON, or whose JSON is not a
// list, when it is read.
enum class DamagedHistory {
  kLeave,         // it reads as empty and is left as it is
  kSetAsideOnce,  // copied aside once per damaged content: read every few
                  // seconds, it is copied once, and not again when a copy
                  // with exactly its bytes lies beside it
  kSetAside,      // copied aside at every read: the reader writes over it next
};

// How a history file is read.
struct HistoryReading {
  DamagedHistory damaged = DamagedHistory::kLeave;  // what a damaged file meets
  std::ostream* warn = nullptr;  // told that a file is corrupt (see below); nullptr: nobody
};

// What reading a history file found.
struct HistoryRead {
  History snapshots;                  // the entries that are records, in file order
  bool corrupt = false;               // the file exists but is not a JSON list
  std::optional<fs::path> set_aside;  // the ".corrupt-" copy this read made
};

// Reads the history file at `path`: a missing file is an empty list; entries
// that are not objects are skipped; a damaged file (not JSON, or not a list)
// reads as empty, is said on `how.warn` and is treated as `how.damaged` says,
// copies going to "{path}.corrupt-YYYYMMDD-HHMMSS" (set_aside_corrupt).
// Throws fs::filesystem_error when the file exists but cannot be read, or a
// copy cannot be written. Safe to call from any thread.
HistoryRead read_history(const fs::path& path, const HistoryReading& how = {});

// The snapshots of the history file at `path`; an empty list when the file is
// missing. A file that is not JSON, or whose JSON is not a list, prints
// "Warning: {path} is corrupt; starting fresh." on `err` and reads as empty;
// the file is left as it is. Entries that are not objects are skipped. Throws
// fs::filesystem_error when the file exists but cannot be read.
History load_history(const fs::path& path, std::ostream& err = std::cerr);

// Writes `hist` to the history file at `path` atomically (write_json_atomic).
// With `daily_backup`, the file as it was is first copied to "{path}.autobak"
// (backup_file) the first time this process rewrites it on the writing day
// TODAY(). Throws fs::filesystem_error when a copy or the file cannot be
// written. Safe to call from any thread.
void write_history(const fs::path& path, const History& hist, bool daily_backup = true);

// How a history file is changed.
struct HistoryUpdate {
  HistoryReading reading;    // how the file is read
  bool backup = false;       // copy the file to "{path}.bak" before writing
  bool daily_backup = true;  // the once-a-day ".autobak" copy (write_history)
};

// Changes the history file as one step between processes (the desktop
// application, its nightly job and the command line may save at the same
// moment): under the history's lock file (FileLock) it reads the file as
// `how.reading` says, lets `change` edit what was read (a throw leaves the
// file as it was), copies the file to ".bak" when `how.backup` is set and it
// exists, and writes the snapshots back (write_history). Throws
// fs::filesystem_error when the file cannot be read or written, LockTimeout
// when its lock file is held past the wait. Not re-entrant for one file.
void update_history(const fs::path& path, const std::function<void(HistoryRead&)>& change,
                    const HistoryUpdate& how = {});

// Sorts snapshots by date; entries of one date keep their order.
void sort_by_date(History& hist);

// Puts `entry` into `hist` in place of every entry of its date, in date order
// (sort_by_date), so a day saved late never follows the days after it.
void put_snapshot(History& hist, Snapshot entry);

// Files the snapshots dated after `day` up to `until` under `day`, when the
// writing day starts later than it did: the latest of them (the later
// reading) replaces whatever `day` held. Answers whether anything moved.
bool refile_snapshots(History& hist, Date day, Date until);

// Today's snapshot and what it was built from.
struct TodaysSnapshot {
  Snapshot entry;                // date, total, counter, chapters[, source, saved_at]
  std::vector<ChapterRow> rows;  // the given rows, unreadable ones at their last saved count
  std::vector<size_t> carried;   // indices of the rows given their last saved count
  std::map<std::string, std::string> since;  // unreadable file name -> date of its saved count
};

// Builds today's (TODAY()) snapshot of `rows` (every chapter file, excluded
// ones included) against the stored history `hist`: a chapter that could not
// be read keeps its last saved count on or before today
// (keep_last_known_counts). The entry holds "date", "total" (the words of
// every row, held within +-MAX_STORED_WORDS), "counter" and "chapters" in that
// order; with a `source` (the application's saves) also "source" and
// "saved_at" (local time now), while the command line's entries carry neither.
TodaysSnapshot todays_snapshot(const std::vector<ChapterRow>& rows, const History& hist,
                               const std::optional<std::string>& source = std::nullopt);

// The history as if the `excluded` files had never been counted: snapshots
// whose chapters map names an excluded file become copies with those files'
// words taken off the total and out of the map. `hist` is not changed.
History effective_history(const History& hist, const std::set<std::string>& excluded);

// The latest saved count of every chapter file: file name -> words from the
// snapshot of the latest date on or before `day` ("YYYY-MM-DD") whose
// chapters map names the file. `dates` (when given) receives file name -> the
// date of that snapshot. Used to carry a chapter that could not be read at
// its last saved count (keep_last_known_counts).
Json last_saved_chapters(const History& hist, const std::string& day,
                         std::map<std::string, std::string>* dates = nullptr);

// The history rows, sorted by date (stable), each a record with the keys
// date, total, change, written, cut, estimated, chapters, source, saved_at,
// chapter_words in that order (null where there is nothing to show).
std::vector<Json> history_rows(const History& hist, const ActivityByDay* activity = nullptr);

// Writes the daily log to `path` and returns the number of rows: JSON
// ({"exported": local time, "days": rows}) when the extension is ".json" in
// any letter case, otherwise CSV (CR LF line ends, fields quoted only when
// they hold a comma, a quote or a line break). Both are written atomically.
// Throws fs::filesystem_error when the file cannot be written.
size_t export_history(const fs::path& path, const History& hist,
                      const ActivityByDay* activity = nullptr);

// The command line's "log a snapshot": saves today's (TODAY()) reading of
// `rows` (every chapter file, excluded ones included and flagged) into the
// history file at `path` under its lock file (update_history, without the
// daily copy), replacing any entry of the same date and keeping the list in
// date order, warns about chapters that shrank sharply, takes an activity
// checkpoint when `rules` are given (its failures ignored) and prints the
// outcome on `out`. A chapter that could not be read is saved at its last
// saved count, with a line saying so. A history file that cannot be parsed is
// copied aside under a ".corrupt-" name first (said on `err`), so its content
// is never lost. Throws fs::filesystem_error when the history cannot be read
// or written, LockTimeout when another process holds its lock file too long.
void log_history(const fs::path& path, const std::vector<ChapterRow>& rows,
                 const std::optional<Json>& rules = std::nullopt, std::ostream& out = std::cout,
                 std::ostream& err = std::cerr);

// The command line's "show history": prints the table of the history file at
// `path` with the folder's excluded chapters taken out, and the average pace.
void show_history(const fs::path& path, std::ostream& out = std::cout,
                  std::ostream& err = std::cerr);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_HISTORY_H_
