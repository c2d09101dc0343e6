// The snapshot history: the history file (its reader with damaged contents
// set aside, the writer with its daily copy, the change under the lock file,
// and today's snapshot), the view with excluded chapters taken out, the
// history rows and their export, and the command line's log and show
// operations.
#include "engine/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <numeric>

#include "engine/activity.h"
#include "engine/csv.h"
#include "engine/data_files.h"
#include "engine/dates.h"
#include "engine/json_reader.h"
#include "engine/numbers.h"
#include "engine/shrink_alerts.h"

namespace tallyleaf {
namespace {

// Hashes of damaged history contents already set aside by this process (by
// the file's absolute path), so a damaged file read every few seconds is
// copied once, not at every read.
struct SetAsideMemo {
  // Held across the check, the copy and the insert in set_aside, so two threads meeting the same
  // damaged bytes make one copy.
  std::mutex mutex;                               // guards `seen`
  // Only a hash is kept, not the bytes; a file whose damaged contents change gets a new key and is
  // copied again.
  std::set<std::pair<std::string, size_t>> seen;  // (absolute path, hash of the bytes)
};

// Created on first use and kept for the process; the set never shrinks.
SetAsideMemo& set_aside_memo() {
  static SetAsideMemo memo;
  return memo;
}

// The history files given their daily copy by this process, on which day.
struct DailyBackupMemo {
  // Held across the file check, the copy and the insert in write_history.
  std::mutex mutex;                                    // guards `made`
  // Keyed by the path as given, so two spellings of one file count as two files.
  std::set<std::pair<std::string, std::string>> made;  // (history path, "YYYY-MM-DD")
};

DailyBackupMemo& daily_backup_memo() {
  static DailyBackupMemo memo;
  return memo;
}

// Whether a ".corrupt-" copy beside `path` already holds exactly `bytes`.
bool already_set_aside(const fs::path& path, const std::string& bytes) {
  // Matches the names set_aside_corrupt gives: "{name}.corrupt-" followed by the stamp.
  const std::string prefix = path.filename().string() + ".corrupt-";
  std::error_code ec;
  // A bare file name has no parent, so the current folder is searched.
  fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  // A folder that cannot be listed counts as holding no copy, so a copy is made.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code size_ec;
    // The size is compared first, so only a copy of the same size is read in full; an entry whose
    // size cannot be read is skipped.
    if (fs::file_size(it->path(), size_ec) != bytes.size() || size_ec) continue;
    try {
      // A copy that cannot be read is skipped instead of failing the search.
      if (read_data_file(it->path()) == bytes) return true;
    } catch (const fs::filesystem_error&) {
    }
  }
  return false;
}

// Copies the damaged file at `path` (holding `bytes`) aside as `damaged` says;
// the copy made, if any.
std::optional<fs::path> set_aside(const fs::path& path, const std::string& bytes,
                                  DamagedHistory damaged) {
  // kLeave makes no copy and kSetAside copies at every call; only kSetAsideOnce goes on to the
  // memo below.
  switch (damaged) {
    case DamagedHistory::kLeave:
      return std::nullopt;
    case DamagedHistory::kSetAside:
      return set_aside_corrupt(path);
    case DamagedHistory::kSetAsideOnce:
      break;
  }
  std::error_code ec;
  const auto key = std::make_pair(fs::absolute(path, ec).string(), std::hash<std::string>{}(bytes));
  SetAsideMemo& memo = set_aside_memo();
  std::lock_guard<std::mutex> guard(memo.mutex);
  // These bytes were already handled in this process, so no copy is made and nothing is returned.
  if (memo.seen.contains(key)) return std::nullopt;
  std::optional<fs::path> copy;
  // The memo lasts only one process, so the folder is also searched for a copy of the same bytes
  // made by an earlier run.
  if (!already_set_aside(path, bytes)) copy = set_aside_corrupt(path);
  // The key goes in even when a copy was found on disk, so the folder is not searched again. If
  // set_aside_corrupt throws, the key stays out and the next read tries again.
  memo.seen.insert(key);
  return copy;
}

// One CSV field of the daily log.
std::string csv_field(const Json& v) {
  // Null gives an empty field, a boolean gives "yes" or "no", a string gives its text and any
  // other value gives its JSON text; an estimated flag of true becomes yes, and a total of 1200
  // becomes 1200. csv_quote then escapes the result.
  std::string text;
  if (v.is_null()) {
    text = "";
  } else if (v.is_boolean()) {
    text = v.get<bool>() ? "yes" : "no";
  } else if (v.is_string()) {
    text = v.get<std::string>();
  } else {
    text = to_json_text(v);
  }
  return csv_quote(text);
}

std::string lower_ascii(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "+1,234", "-56", "+0".
std::string signed_commas(long long n) {
  // The plus is added for zero and above, so 0 shows as "+0"; a negative number gets no prefix
  // here.
  std::string out = n >= 0 ? "+" : "";
  out += with_commas(n);
  return out;
}

}  // namespace

Json to_json(const DayActivity& day) {
  Json j = Json::object();
  j["written"] = day.written;
  j["cut"] = day.cut;
  j["tracked"] = day.tracked;
  return j;
}

Json to_json(const ActivityByDay& days) {
  Json j = Json::object();
  // One object per date key, each holding written, cut and tracked.
  for (const auto& [date, day] : days) j[date] = to_json(day);
  return j;
}

std::string snapshot_date(const Snapshot& snap) {
  // A snapshot that is not an object, or has no text date, gives an empty date, which sorts before
  // every real one.
  if (!snap.is_object()) return "";
  auto it = snap.find("date");
  return it != snap.end() && it->is_string() ? it->get<std::string>() : "";
}

long long snapshot_total(const Snapshot& snap) {
  // A missing total counts as 0 words.
  if (!snap.is_object()) return 0;
  auto it = snap.find("total");
  return it != snap.end() ? stored_words(*it) : 0;
}

const Json* snapshot_chapters(const Snapshot& snap) {
  if (!snap.is_object()) return nullptr;
  auto it = snap.find("chapters");
  // The pointer points into `snap` and is null unless chapters is an object; it is good only while
  // `snap` is left unchanged.
  return it != snap.end() && it->is_object() ? &*it : nullptr;
}

HistoryRead read_history(const fs::path& path, const HistoryReading& how) {
  HistoryRead result;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  // A missing file is an empty history, not a damaged one, and gets no warning.
  if (ec || !fs::exists(st)) {
    // Any other status error, such as a permission failure, throws instead of passing for an empty
    // history.
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw fs::filesystem_error("cannot read file", path, ec);
    }
    return result;
  }
  // read_data_file throws when the file exists but cannot be read.
  std::string bytes = read_data_file(path);
  std::optional<Json> parsed = parse_json_fast(bytes);
  // Text that does not parse, or parses to anything but an array, counts as damaged. The result is
  // empty, marked corrupt and perhaps set aside, and the caller decides whether to write over it.
  if (!parsed || !parsed->is_array()) {
    if (how.warn) {
      *how.warn << "Warning: " << path.string() << " is corrupt; starting fresh." << std::endl;
    }
    result.corrupt = true;
    result.set_aside = set_aside(path, bytes, how.damaged);
    return result;
  }
  // Items are moved out of the parsed array instead of copied; items that are not objects are
  // dropped without a warning.
  Json::array_t& items = parsed->get_ref<Json::array_t&>();
  result.snapshots.reserve(items.size());
  for (Json& item : items) {
    if (item.is_object()) result.snapshots.push_back(std::move(item));
  }
  return result;
}

History load_history(const fs::path& path, std::ostream& err) {
  // kLeave means a damaged file is warned about but never copied, and it gives an empty history.
  return std::move(read_history(path, HistoryReading{DamagedHistory::kLeave, &err}).snapshots);
}

void write_history(const fs::path& path, const History& hist, bool daily_backup) {
  // The daily copy is made once per history path per writing day in this process, and it holds the
  // file as it was before this write.
  if (daily_backup) {
    DailyBackupMemo& memo = daily_backup_memo();
    std::lock_guard<std::mutex> guard(memo.mutex);
    const auto key = std::make_pair(path.string(), TODAY().iso());
    std::error_code ec;
    // With no file yet, nothing is copied and the key stays out, so the first write of the day
    // that finds the file copies it.
    if (fs::is_regular_file(path, ec) && !memo.made.contains(key)) {
      // If the copy throws, the key stays out and the history is not written.
      backup_file(path, AUTOBAK);
      memo.made.insert(key);
    }
  }
  write_json_atomic(path, Json(hist));
}

void update_history(const fs::path& path, const std::function<void(HistoryRead&)>& change,
                    const HistoryUpdate& how) {
  // The lock file is held from the read to the end of the write, so another process cannot slip an
  // update in between. It may throw LockTimeout before anything is read, and if `change` throws,
  // nothing is written and the lock is still released.
  FileLock lock(path);
  HistoryRead read = read_history(path, how.reading);
  change(read);
  std::error_code ec;
  // The ".bak" copy holds the contents read above; it is made only when asked for and only when
  // the file exists.
  if (how.backup && fs::is_regular_file(path, ec)) backup_file(path, ".bak");
  write_history(path, read.snapshots, how.daily_backup);
}

void sort_by_date(History& hist) {
  // Each date is read once, not at every comparison.
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(hist.size());
  for (size_t i = 0; i < hist.size(); ++i) order.emplace_back(snapshot_date(hist[i]), i);
  // The sort is stable, so snapshots sharing a date keep their order, and snapshots without a date
  // come first.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  History sorted;
  sorted.reserve(hist.size());
  for (const auto& [date, i] : order) sorted.push_back(std::move(hist[i]));
  hist = std::move(sorted);
}

void put_snapshot(History& hist, Snapshot entry) {
  const std::string date = snapshot_date(entry);
  // Every snapshot with the same date is removed, so one day holds one snapshot: dates 03-01 and
  // 03-05 plus a new 03-05 entry end as 03-01 and the new 03-05.
  std::erase_if(hist, [&](const Snapshot& snap) { return snapshot_date(snap) == date; });
  hist.push_back(std::move(entry));
  sort_by_date(hist);
}

bool refile_snapshots(History& hist, Date day, Date until) {
  // Comparing "YYYY-MM-DD" texts follows date order, because every part has a fixed width.
  const std::string first = day.iso(), last = until.iso();
  const Snapshot* latest = nullptr;
  for (const Snapshot& snap : hist) {
    const std::string date = snapshot_date(snap);
    // Picks the latest snapshot dated after `day` and up to `until`; between equal dates, >= lets
    // the later one in the list win.
    if (date > first && date <= last && (!latest || date >= snapshot_date(*latest))) latest = &snap;
  }
  // No snapshot falls in that range, so nothing changes.
  if (!latest) return false;
  Snapshot moved = *latest;
  moved["date"] = first;
  // For example, with day 2024-03-01, until 2024-03-03 and snapshots on 03-02 and 03-03, a copy of
  // 03-03 is re-dated 03-01 and both originals go. put_snapshot then replaces any snapshot already
  // on 03-01.
  std::erase_if(hist, [&](const Snapshot& snap) {
    const std::string date = snapshot_date(snap);
    return date > first && date <= last;
  });
  put_snapshot(hist, std::move(moved));
  return true;
}

TodaysSnapshot todays_snapshot(const std::vector<ChapterRow>& rows, const History& hist,
                               const std::optional<std::string>& source) {
  // Every date here is the process-wide writing day, not the calendar date.
  const std::string today = TODAY().iso();
  TodaysSnapshot built;
  built.rows = rows;
  // A chapter that could not be read (a file caught half-saved) keeps its
  // last saved count instead of being saved as emptied.
  if (std::any_of(rows.begin(), rows.end(), [](const ChapterRow& r) { return r.unreadable; })) {
    // last_saved_chapters looks only at snapshots up to today, so a snapshot dated later never
    // supplies a carried count; `since` gets the date of each figure.
    built.carried =
        keep_last_known_counts(built.rows, last_saved_chapters(hist, today, &built.since));
  }
  long long total = 0;
  // The total is summed after carrying, so it includes the carried counts.
  for (const ChapterRow& row : built.rows) total = add_words(total, row.words);
  built.entry = Json::object();
  built.entry["date"] = today;
  built.entry["total"] = total;
  built.entry["counter"] = COUNTER_VERSION;
  built.entry["chapters"] = chapter_words(built.rows);
  // saved_at is stamped only when a source is given; history_rows shows a snapshot without a
  // source as "manual".
  if (source) {
    built.entry["source"] = *source;
    built.entry["saved_at"] = local_timestamp();
  }
  return built;
}

History effective_history(const History& hist, const std::set<std::string>& excluded) {
  // With nothing excluded, the history is returned as a whole copy.
  if (excluded.empty()) return hist;
  History out;
  out.reserve(hist.size());
  for (const Snapshot& snap : hist) {
    const Json* chapters = snapshot_chapters(snap);
    bool touched = false;
    // Snapshots holding no excluded chapter are copied unchanged, without rebuilding their maps.
    if (chapters && !chapters->empty()) {
      for (const auto& [file, words] : chapters->items()) {
        if (excluded.count(file)) {
          touched = true;
          break;
        }
      }
    }
    if (!touched) {
      out.push_back(snap);
      continue;
    }
    Json kept = Json::object();
    // The names are already unique: append them as they come instead of
    // searching the map for each one, which is quadratic in a large map.
    auto& kept_entries =
        static_cast<std::vector<std::pair<const std::string, Json>>&>(kept.get_ref<Json::object_t&>());
    kept_entries.reserve(chapters->size());
    long long removed = 0;
    for (const auto& [file, words] : chapters->get_ref<const Json::object_t&>()) {
      if (excluded.count(file)) {
        removed = add_words(removed, stored_words(words));
      } else {
        kept_entries.emplace_back(file, words);
      }
    }
    Snapshot copy = snap;
    // Only the excluded chapters' words come off the stored total, so a total of 10,000 with an
    // excluded chapter of 2,500 becomes 7,500, even when the kept chapters add up to another
    // figure.
    copy["total"] = snapshot_total(snap) - removed;
    copy["chapters"] = std::move(kept);
    out.push_back(std::move(copy));
  }
  return out;
}

Json last_saved_chapters(const History& hist, const std::string& day,
                         std::map<std::string, std::string>* dates) {
  std::vector<std::pair<std::string, const Json*>> order;  // (date, chapters map)
  order.reserve(hist.size());
  for (const Snapshot& snap : hist) {
    std::string date = snapshot_date(snap);
    const Json* chapters = snapshot_chapters(snap);
    // Snapshots with no date, a date after `day` or no chapters map are ignored.
    if (!date.empty() && date <= day && chapters) order.emplace_back(std::move(date), chapters);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Later days overwrite earlier ones; kept in a sorted map, as the stored
  // map searches every entry for each name.
  std::map<std::string, std::pair<long long, std::string>> latest;
  for (const auto& [date, chapters] : order) {
    for (const auto& [file, words] : chapters->get_ref<const Json::object_t&>()) {
      // Only numeric counts are taken, and a later figure replaces an earlier one even when it is
      // smaller. With 03-01 {a: 100, b: 50} and 03-02 {a: 120}, a is 120 from 03-02 and b is 50
      // from 03-01.
      if (words.is_number()) latest[file] = {stored_words(words), date};
    }
  }
  Json known = Json::object();
  auto& entries =
      static_cast<std::vector<std::pair<const std::string, Json>>&>(known.get_ref<Json::object_t&>());
  entries.reserve(latest.size());
  // The result is ordered by chapter name, because it comes from the sorted map.
  for (auto& [file, figure] : latest) {
    if (dates) (*dates)[file] = figure.second;
    entries.emplace_back(file, figure.first);
  }
  return known;
}

std::vector<Json> history_rows(const History& hist, const ActivityByDay* activity) {
  // Rows are built in date order through sorted indexes, so the given history is not reordered,
  // and each date is read once into `dates`.
  std::vector<size_t> order(hist.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::vector<std::string> dates;
  dates.reserve(hist.size());
  for (const Snapshot& snap : hist) dates.push_back(snapshot_date(snap));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return dates[a] < dates[b]; });

  std::vector<Json> rows;
  rows.reserve(hist.size());
  std::optional<long long> previous;
  for (size_t i : order) {
    const Snapshot& snap = hist[i];
    long long total = snapshot_total(snap);
    Json row = Json::object();
    auto date_it = snap.find("date");
    row["date"] = date_it != snap.end() ? *date_it : Json(nullptr);
    row["total"] = total;
    // The first row has no change; each later row holds its total minus the row before, so 1,000
    // then 1,250 gives 250.
    row["change"] = previous ? Json(total - *previous) : Json(nullptr);
    const DayActivity* day = nullptr;
    if (activity) {
      auto it = activity->find(dates[i]);
      if (it != activity->end()) day = &it->second;
    }
    row["written"] = day ? Json(day->written) : Json(nullptr);
    row["cut"] = day ? Json(day->cut) : Json(nullptr);
    // A day whose activity was not tracked is marked estimated; a day without any activity gives
    // null for all three fields.
    row["estimated"] = day ? Json(!day->tracked) : Json(nullptr);
    const Json* chapters = snapshot_chapters(snap);
    bool has_chapters = chapters && !chapters->empty();
    // An empty chapters map counts as none, so the count and chapter_words are both null.
    row["chapters"] = has_chapters ? Json(chapters->size()) : Json(nullptr);
    auto source = snap.find("source");
    // A missing or null source shows as "manual".
    row["source"] = source != snap.end() && !source->is_null() ? *source : Json("manual");
    auto saved_at = snap.find("saved_at");
    row["saved_at"] = saved_at != snap.end() ? *saved_at : Json(nullptr);
    row["chapter_words"] = has_chapters ? *chapters : Json(nullptr);
    rows.push_back(std::move(row));
    previous = total;
  }
  return rows;
}

size_t export_history(const fs::path& path, const History& hist, const ActivityByDay* activity) {
  std::vector<Json> rows = history_rows(hist, activity);
  // The extension is matched without regard to case, so "out.JSON" is written as JSON; any other
  // extension gives CSV.
  if (lower_ascii(path.extension().string()) == ".json") {
    Json doc = Json::object();
    doc["exported"] = local_timestamp();
    doc["days"] = Json::array();
    for (Json& row : rows) doc["days"].push_back(std::move(row));
    write_json_atomic(path, doc);
    // The count is read back from the document, because the rows were moved into it.
    return doc["days"].size();
  }
  // chapter_words is left out of the CSV, so each CSV row stays one flat line.
  static const char* kColumns[] = {"date",      "total",    "change", "written", "cut",
                                   "estimated", "chapters", "source", "saved_at"};
  std::string csv;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    if (c) csv += ',';
    csv += kColumns[c];
  }
  // Every line ends in CRLF, the header included.
  csv += "\r\n";
  for (const Json& row : rows) {
    for (size_t c = 0; c < std::size(kColumns); ++c) {
      if (c) csv += ',';
      csv += csv_field(row[kColumns[c]]);
    }
    csv += "\r\n";
  }
  // Written through write_file_atomic, so a failed export leaves any earlier file at that path as
  // it was.
  write_file_atomic(path, csv);
  return rows.size();
}

void log_history(const fs::path& path, const std::vector<ChapterRow>& given,
                 const std::optional<Json>& rules, std::ostream& out, std::ostream& err) {
  const Date today = TODAY();
  const std::string date = today.iso();
  long long total = 0;
  std::vector<std::string> carried_lines;
  std::vector<ShrinkAlert> alerts;
  HistoryUpdate how;
  // kSetAside copies a damaged history aside at every log, and the history is then replaced by one
  // holding only today's entry; the daily copy is turned off here.
  how.reading = HistoryReading{DamagedHistory::kSetAside, &err};
  how.daily_backup = false;
  update_history(
      path,
      [&](HistoryRead& existing) {
        TodaysSnapshot built = todays_snapshot(given, existing.snapshots);
        for (size_t i = 0; i < built.rows.size(); ++i) {
          const ChapterRow& row = built.rows[i];
          if (!row.unreadable) continue;
          // An unreadable chapter gets a line when its last count was carried, or when it has no
          // saved count and was logged at 0.
          if (std::find(built.carried.begin(), built.carried.end(), i) != built.carried.end()) {
            carried_lines.push_back(fmt::format(
                "  ! {} could not be read, so its last saved count was logged: {} words from {}.",
                row.file, with_commas(row.words), built.since[row.file]));
          } else if (!built.since.count(row.file)) {
            carried_lines.push_back(fmt::format(
                "  ! {} could not be read and has no saved count, so it was logged at 0 words.",
                row.file));
          }
        }
        std::vector<ChapterRow> counted;
        for (const ChapterRow& row : built.rows) {
          // Excluded chapters stay in the snapshot but are left out of the shrink check.
          if (!row.excluded) counted.push_back(row);
        }
        // Judge the new reading before anything is written, so the warning
        // compares with what the writer last accepted.
        History effective =
            effective_history(existing.snapshots, load_excluded(path.parent_path()));
        // The check compares against the history as read, without today's new entry.
        alerts = shrink_alerts(counted, effective, today);
        if (existing.set_aside) {
          // The damaged file is kept beside the new one instead of being lost.
          err << "Warning: the damaged history was kept as " << existing.set_aside->string()
              << "; a new history is started." << std::endl;
        }
        // The total is read before the entry is moved into the history.
        total = snapshot_total(built.entry);
        // The new entry goes in date order, so a day logged late (or with an
        // earlier --today) never follows the days after it.
        put_snapshot(existing.snapshots, std::move(built.entry));
      },
      how);

  // At most six alerts are listed: with nine, six lines are printed, then "...and 3 more".
  if (!alerts.empty()) {
    size_t n = alerts.size();
    out << "\n"
        << "  ! Heads up: " << n << " thing" << (n == 1 ? "" : "s") << " got much smaller since "
        << alerts.front().since << ":\n";
    for (size_t i = 0; i < n && i < 6; ++i) out << "    - " << alerts[i].text << "\n";
    if (n > 6) out << "    ...and " << (n - 6) << " more\n";
    out << "    If that is not what you meant, open the file before doing anything else; earlier "
           "days are still in the history file, and only today's entry was replaced.\n";
  }
  if (!carried_lines.empty()) {
    out << "\n";
    for (const std::string& line : carried_lines) out << line << "\n";
  }
  // Activity is recorded only when rules are given, after update_history has returned and the lock
  // file is gone; any failure there is swallowed.
  if (rules) {
    try {
      record_activity(path.parent_path(), given, *rules, today);
    } catch (...) {
      // A checkpoint never gets in the way of the snapshot.
    }
  }
  // `total` is the entry's stored total, which includes carried counts and excluded chapters.
  out << "\n"
      << "Logged " << with_commas(total) << " words for " << date << " -> " << path.string()
      << "\n\n";
  out.flush();
}

void show_history(const fs::path& path, std::ostream& out, std::ostream& err) {
  // Uses load_history, so a damaged file is warned about and left in place; excluded chapters are
  // taken off each total.
  History hist = effective_history(load_history(path, err), load_excluded(path.parent_path()));
  if (hist.empty()) {
    out << "\nNo history yet. Log a snapshot first.\n\n";
    out.flush();
    return;
  }
  const std::string rule(33, '-');
  out << "\n"
      << pad_right("Date", 12) << " " << pad_left("Total", 10) << " " << pad_left("Change", 9)
      << "\n"
      << rule << "\n";
  std::optional<long long> previous;
  // Rows are listed in stored order, and the first row's change is blank.
  for (const Snapshot& snap : hist) {
    long long total = snapshot_total(snap);
    std::string change = previous ? signed_commas(total - *previous) : "";
    out << pad_right(snapshot_date(snap), 12) << " " << pad_left(with_commas(total), 10) << " "
        << pad_left(change, 9) << "\n";
    previous = total;
  }
  // A snapshot dated after today is listed as it is but not counted in the pace.
  const std::string today = TODAY().iso();
  std::vector<const Snapshot*> counted;
  for (const Snapshot& snap : hist) {
    if (snapshot_date(snap) <= today) counted.push_back(&snap);
  }
  // Pace needs two counted snapshots. days is the gap between the first and last dates, at least 1
  // (also when a date does not parse), and the difference in totals is divided by it through
  // round_half_even; 03-01 at 1,000 and 03-11 at 6,000 give 500 words/day over 10 day(s).
  if (counted.size() > 1) {
    long long days = 1;
    std::optional<Date> first = parse_date(snapshot_date(*counted.front()));
    std::optional<Date> last = parse_date(snapshot_date(*counted.back()));
    if (first && last) days = std::max(1L, *last - *first);
    long long pace =
        round_half_even(snapshot_total(*counted.back()) - snapshot_total(*counted.front()), days);
    out << rule << "\n"
        << "Average pace: " << with_commas(pace) << " words/day over " << days << " day(s)\n";
  }
  out << "\n";
  out.flush();
}

}  // namespace tallyleaf
