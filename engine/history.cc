// The snapshot history: reading the file, the view with excluded chapters
// taken out, the history rows and their export, and the command line's log
// and show operations.
#include "engine/history.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

// What reading a history file found.
struct HistoryRead {
  History snapshots;     // the entries that are records
  bool corrupt = false;  // the file exists but is not a JSON list
};

HistoryRead read_history(const fs::path& path, std::ostream& err) {
  HistoryRead result;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    if (ec && ec != std::errc::no_such_file_or_directory) {
      throw fs::filesystem_error("cannot read file", path, ec);
    }
    return result;
  }
  std::string bytes = read_data_file(path);
  std::optional<Json> parsed = parse_json_fast(bytes);
  if (!parsed || !parsed->is_array()) {
    err << "Warning: " << path.string() << " is corrupt; starting fresh." << std::endl;
    result.corrupt = true;
    return result;
  }
  Json::array_t& items = parsed->get_ref<Json::array_t&>();
  result.snapshots.reserve(items.size());
  for (Json& item : items) {
    if (item.is_object()) result.snapshots.push_back(std::move(item));
  }
  return result;
}

// One CSV field of the daily log.
std::string csv_field(const Json& v) {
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
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "+1,234", "-56", "+0".
std::string signed_commas(long long n) {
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
  for (const auto& [date, day] : days) j[date] = to_json(day);
  return j;
}

std::string snapshot_date(const Snapshot& snap) {
  if (!snap.is_object()) return "";
  auto it = snap.find("date");
  return it != snap.end() && it->is_string() ? it->get<std::string>() : "";
}

long long snapshot_total(const Snapshot& snap) {
  if (!snap.is_object()) return 0;
  auto it = snap.find("total");
  return it != snap.end() ? stored_words(*it) : 0;
}

const Json* snapshot_chapters(const Snapshot& snap) {
  if (!snap.is_object()) return nullptr;
  auto it = snap.find("chapters");
  return it != snap.end() && it->is_object() ? &*it : nullptr;
}

History load_history(const fs::path& path, std::ostream& err) {
  return std::move(read_history(path, err).snapshots);
}

History effective_history(const History& hist, const std::set<std::string>& excluded) {
  if (excluded.empty()) return hist;
  History out;
  out.reserve(hist.size());
  for (const Snapshot& snap : hist) {
    const Json* chapters = snapshot_chapters(snap);
    bool touched = false;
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
    if (!date.empty() && date <= day && chapters) order.emplace_back(std::move(date), chapters);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Later days overwrite earlier ones; kept in a sorted map, as the stored
  // map searches every entry for each name.
  std::map<std::string, std::pair<long long, std::string>> latest;
  for (const auto& [date, chapters] : order) {
    for (const auto& [file, words] : chapters->get_ref<const Json::object_t&>()) {
      if (words.is_number()) latest[file] = {stored_words(words), date};
    }
  }
  Json known = Json::object();
  auto& entries =
      static_cast<std::vector<std::pair<const std::string, Json>>&>(known.get_ref<Json::object_t&>());
  entries.reserve(latest.size());
  for (auto& [file, figure] : latest) {
    if (dates) (*dates)[file] = figure.second;
    entries.emplace_back(file, figure.first);
  }
  return known;
}

std::vector<Json> history_rows(const History& hist, const ActivityByDay* activity) {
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
    row["change"] = previous ? Json(total - *previous) : Json(nullptr);
    const DayActivity* day = nullptr;
    if (activity) {
      auto it = activity->find(dates[i]);
      if (it != activity->end()) day = &it->second;
    }
    row["written"] = day ? Json(day->written) : Json(nullptr);
    row["cut"] = day ? Json(day->cut) : Json(nullptr);
    row["estimated"] = day ? Json(!day->tracked) : Json(nullptr);
    const Json* chapters = snapshot_chapters(snap);
    bool has_chapters = chapters && !chapters->empty();
    row["chapters"] = has_chapters ? Json(chapters->size()) : Json(nullptr);
    auto source = snap.find("source");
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
  if (lower_ascii(path.extension().string()) == ".json") {
    Json doc = Json::object();
    doc["exported"] = local_timestamp();
    doc["days"] = Json::array();
    for (Json& row : rows) doc["days"].push_back(std::move(row));
    write_json_atomic(path, doc);
    return doc["days"].size();
  }
  static const char* kColumns[] = {"date",      "total",    "change", "written", "cut",
                                   "estimated", "chapters", "source", "saved_at"};
  std::string csv;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    if (c) csv += ',';
    csv += kColumns[c];
  }
  csv += "\r\n";
  for (const Json& row : rows) {
    for (size_t c = 0; c < std::size(kColumns); ++c) {
      if (c) csv += ',';
      csv += csv_field(row[kColumns[c]]);
    }
    csv += "\r\n";
  }
  write_file_atomic(path, csv);
  return rows.size();
}

void log_history(const fs::path& path, const std::vector<ChapterRow>& given,
                 const std::optional<Json>& rules, std::ostream& out, std::ostream& err) {
  Date today = TODAY();
  std::string date = today.iso();
  HistoryRead existing = read_history(path, err);

  // A chapter that could not be read (a file caught half-saved) keeps its
  // last saved count instead of being saved as emptied.
  std::vector<ChapterRow> rows = given;
  std::vector<std::string> carried_lines;
  if (std::any_of(rows.begin(), rows.end(), [](const ChapterRow& r) { return r.unreadable; })) {
    std::map<std::string, std::string> since;
    const std::vector<size_t> kept =
        keep_last_known_counts(rows, last_saved_chapters(existing.snapshots, date, &since));
    for (size_t i = 0; i < rows.size(); ++i) {
      const ChapterRow& row = rows[i];
      if (!row.unreadable) continue;
      if (std::find(kept.begin(), kept.end(), i) != kept.end()) {
        carried_lines.push_back(fmt::format(
            "  ! {} could not be read, so its last saved count was logged: {} words from {}.",
            row.file, with_commas(row.words), since[row.file]));
      } else if (!since.count(row.file)) {
        carried_lines.push_back(fmt::format(
            "  ! {} could not be read and has no saved count, so it was logged at 0 words.",
            row.file));
      }
    }
  }

  long long total = 0;
  std::vector<ChapterRow> counted;
  for (const ChapterRow& row : rows) {
    total += row.words;
    if (!row.excluded) counted.push_back(row);
  }
  Json entry = Json::object();
  entry["date"] = date;
  entry["total"] = total;
  entry["counter"] = COUNTER_VERSION;
  entry["chapters"] = chapter_words(rows);

  // Judge the new reading before anything is written, so the warning compares
  // with what the writer last accepted.
  History effective = effective_history(existing.snapshots, load_excluded(path.parent_path()));
  std::vector<ShrinkAlert> alerts = shrink_alerts(counted, effective, today);

  if (existing.corrupt) {
    // The damaged file is kept beside the new one instead of being lost.
    fs::path copy = set_aside_corrupt(path);
    err << "Warning: the damaged history was kept as " << copy.string()
        << "; a new history is started." << std::endl;
  }
  // The new entry goes in date order, so a day logged late (or with an
  // earlier --today) never follows the days after it; entries of one date
  // keep their order.
  std::vector<std::pair<std::string, Snapshot*>> dated;
  dated.reserve(existing.snapshots.size() + 1);
  for (Snapshot& snap : existing.snapshots) {
    std::string d = snapshot_date(snap);
    if (d != date) dated.emplace_back(std::move(d), &snap);
  }
  dated.emplace_back(date, &entry);
  std::stable_sort(dated.begin(), dated.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(dated.size());
  for (auto& [d, snap] : dated) list.push_back(std::move(*snap));
  write_json_atomic(path, list);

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
  if (rules) {
    try {
      record_activity(path.parent_path(), given, *rules, today);
    } catch (...) {
      // A checkpoint never gets in the way of the snapshot.
    }
  }
  out << "\n"
      << "Logged " << with_commas(total) << " words for " << date << " -> " << path.string()
      << "\n\n";
  out.flush();
}

void show_history(const fs::path& path, std::ostream& out, std::ostream& err) {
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
  for (const Snapshot& snap : hist) {
    long long total = snapshot_total(snap);
    std::string change = previous ? signed_commas(total - *previous) : "";
    out << pad_right(snapshot_date(snap), 12) << " " << pad_left(with_commas(total), 10) << " "
        << pad_left(change, 9) << "\n";
    previous = total;
  }
  if (hist.size() > 1) {
    long long days = 1;
    std::optional<Date> first = parse_date(snapshot_date(hist.front()));
    std::optional<Date> last = parse_date(snapshot_date(hist.back()));
    if (first && last) days = std::max(1L, *last - *first);
    long long pace =
        round_half_even(snapshot_total(hist.back()) - snapshot_total(hist.front()), days);
    out << rule << "\n"
        << "Average pace: " << with_commas(pace) << " words/day over " << days << " day(s)\n";
  }
  out << "\n";
  out.flush();
}

}  // namespace tallyleaf
