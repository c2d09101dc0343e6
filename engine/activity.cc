// The activity log. The file has three parts: comparing two readings (with
// the rename pairing), the two writers that update the log under its lock
// file, and the per-day figures that merge snapshot estimates, checkpoints
// and the live state of the files.
//
// Readings are compared as lists of (name, words) views into the JSON maps,
// so ten years of daily snapshots are estimated without copying a name.
#include "engine/activity.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/data_files.h"
#include "engine/json_reader.h"

namespace tallyleaf {
namespace {

// A reading as (file name, words) pairs in map order.
using Counts = std::vector<std::pair<std::string_view, long long>>;

inline long long as_count(const Json& v) { return stored_words(v); }

// The counts of a JSON map with the excluded files left out (a kept map).
Counts kept_counts(const Json* map, const std::set<std::string>& excluded) {
  Counts out;
  if (!map || !map->is_object()) return out;
  const Json::object_t& obj = map->get_ref<const Json::object_t&>();
  out.reserve(obj.size());
  for (const auto& [file, words] : obj) {
    if (!excluded.empty() && excluded.count(file)) continue;
    out.emplace_back(file, as_count(words));
  }
  return out;
}

// Follows the chapters maps of successive snapshots. Consecutive snapshots
// nearly always name the same files in the same order, so the decision which
// files are excluded is kept from one map to the next while the names repeat.
// REQUIRES: every map given outlives the object.
class NameMask {
 public:
  explicit NameMask(const std::set<std::string>& excluded) : excluded_(excluded) {}

  // Takes the next map; returns whether it names the same files, in the same
  // order, as the one before.
  bool next(const Json::object_t& map) {
    bool same = map.size() == names_.size();
    if (same) {
      size_t i = 0;
      for (const auto& entry : map) {
        if (!same_bytes(names_[i++], entry.first)) {
          same = false;
          break;
        }
      }
    }
    if (!same) {
      names_.clear();
      keep_.clear();
      for (const auto& entry : map) {
        names_.push_back(entry.first);
        keep_.push_back(excluded_.empty() || !excluded_.count(entry.first));
      }
    }
    return same;
  }

  // Written and cut from `prev` to `cur`, two maps that name the files of the
  // last map taken, in its order.
  DayActivity estimate(const Json::object_t& prev, const Json::object_t& cur) const {
    DayActivity day;
    // Index the entries as the plain list the map is.
    using Entries = std::vector<std::pair<const std::string, Json>>;
    const Entries& before = prev;
    const Entries& after = cur;
    for (size_t i = 0; i < keep_.size(); ++i) {
      if (!keep_[i]) continue;
      long long diff = as_count(after[i].second) - as_count(before[i].second);
      if (diff > 0) day.written = add_words(day.written, diff);
      if (diff < 0) day.cut = add_words(day.cut, -diff);
    }
    return day;
  }

 private:
  const std::set<std::string>& excluded_;
  std::vector<std::string_view> names_;  // the names of the last map taken
  std::vector<char> keep_;               // whether each of them counts
};

void book(CheckpointDelta& d, std::string_view file, long long diff) {
  if (diff > 0) {
    d.written = add_words(d.written, diff);
    d.files.push_back({std::string(file), diff, 0});
  } else if (diff < 0) {
    d.cut = add_words(d.cut, -diff);
    d.files.push_back({std::string(file), 0, -diff});
  }
}

// Written and cut from `prev` to `cur`, with the rename pairing.
CheckpointDelta delta(const Counts& prev, const Counts& cur) {
  CheckpointDelta d;
  // The usual case: the same files in the same order.
  if (prev.size() == cur.size()) {
    size_t i = 0;
    while (i < prev.size() && prev[i].first == cur[i].first) ++i;
    if (i == prev.size()) {
      for (size_t k = 0; k < prev.size(); ++k)
        book(d, prev[k].first, cur[k].second - prev[k].second);
      return d;
    }
  }
  std::unordered_map<std::string_view, size_t> in_prev, in_cur;
  in_prev.reserve(prev.size() * 2);
  in_cur.reserve(cur.size() * 2);
  for (size_t i = 0; i < prev.size(); ++i) in_prev.emplace(prev[i].first, i);
  for (size_t i = 0; i < cur.size(); ++i) in_cur.emplace(cur[i].first, i);

  // The vanished files by count, each list in the order of prev, so finding
  // the first unpaired one of a count takes one step however many there are.
  std::unordered_map<long long, std::vector<size_t>> vanished;
  for (size_t i = 0; i < prev.size(); ++i) {
    if (!in_cur.count(prev[i].first)) vanished[prev[i].second].push_back(i);
  }
  std::unordered_map<long long, size_t> used;  // vanished files of each count paired so far
  std::vector<bool> prev_paired(prev.size(), false), cur_paired(cur.size(), false);
  for (size_t i = 0; i < cur.size(); ++i) {
    if (in_prev.count(cur[i].first)) continue;
    // A new file with exactly the count of a vanished one is that file renamed.
    auto same = vanished.find(cur[i].second);
    if (same == vanished.end()) continue;
    size_t& next = used[cur[i].second];
    if (next < same->second.size()) {
      prev_paired[same->second[next++]] = true;
      cur_paired[i] = true;
    }
  }
  for (size_t i = 0; i < prev.size(); ++i) {
    if (prev_paired[i]) continue;
    auto it = in_cur.find(prev[i].first);
    long long now = it == in_cur.end() ? 0 : cur[it->second].second;
    book(d, prev[i].first, now - prev[i].second);
  }
  for (size_t i = 0; i < cur.size(); ++i) {
    if (cur_paired[i] || in_prev.count(cur[i].first)) continue;
    book(d, cur[i].first, cur[i].second);
  }
  return d;
}

DayActivity estimate(const Counts& prev, const Counts& cur) {
  CheckpointDelta d = delta(prev, cur);
  return DayActivity{d.written, d.cut, false};
}

Json empty_log() {
  Json log = Json::object();
  log["version"] = 1;
  log["last"] = nullptr;
  log["days"] = Json::object();
  return log;
}

// Two readings hold the same counts, whatever the order of their files.
bool same_counts(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object() || a.size() != b.size()) return false;
  std::unordered_map<std::string_view, const Json*> index;
  index.reserve(b.size() * 2);
  for (const auto& [file, words] : b.get_ref<const Json::object_t&>()) index.emplace(file, &words);
  for (const auto& [file, words] : a.get_ref<const Json::object_t&>()) {
    auto it = index.find(file);
    if (it == index.end() || *it->second != words) return false;
  }
  return true;
}

// The log's last reading when it was taken under `rules`, else nullptr.
const Json* comparable_last(const Json& log, const Json& rules) {
  auto it = log.find("last");
  if (it == log.end() || !it->is_object()) return nullptr;
  auto r = it->find("rules");
  auto c = it->find("chapters");
  if (r == it->end() || *r != rules || c == it->end() || !c->is_object()) return nullptr;
  return &*it;
}

// The reading of `rows` (rows of one name summed), with every chapter that
// could not be read at its count in the log's last reading, so a file caught
// half-saved books nothing as cut now and nothing as written once it reads again.
Json reading_of(const std::vector<ChapterRow>& rows, const Json& log) {
  auto last = log.find("last");
  if (last == log.end() || !last->is_object() || !last->contains("chapters") ||
      std::none_of(rows.begin(), rows.end(), [](const ChapterRow& r) { return r.unreadable; })) {
    return chapter_words(rows);
  }
  std::vector<ChapterRow> carried = rows;
  keep_last_known_counts(carried, (*last)["chapters"]);
  return chapter_words(carried);
}

}  // namespace

CheckpointDelta checkpoint_delta(const Json& prev, const Json& cur) {
  static const std::set<std::string> kNone;
  return delta(kept_counts(&prev, kNone), kept_counts(&cur, kNone));
}

Json activity_rules(const Json& cfg) {
  Json pattern = "chap*.md";
  if (cfg.is_object() && cfg.contains("pattern")) pattern = cfg["pattern"];
  Json rules = Json::array();
  rules.push_back(pattern);
  rules.push_back(json_bool(cfg, "headings", false));
  rules.push_back(COUNTER_VERSION);
  return rules;
}

Json load_activity(const fs::path& directory) {
  std::optional<Json> log;
  try {
    log = parse_json_fast(read_data_file(directory / ACTIVITY_FILE));
  } catch (const std::exception&) {
    return empty_log();
  }
  if (!log || !log->is_object()) return empty_log();
  auto days = log->find("days");
  if (days == log->end() || !days->is_object()) return empty_log();
  if (!log->contains("last")) (*log)["last"] = nullptr;
  return std::move(*log);
}

bool record_activity(const fs::path& directory, const std::vector<ChapterRow>& rows,
                     const Json& rules, std::optional<Date> today) {
  const Date day = today.value_or(TODAY());
  const std::string key = day.iso();
  const fs::path path = directory / ACTIVITY_FILE;

  FileLock lock(path);
  Json log = load_activity(directory);
  Json cur = reading_of(rows, log);
  const Json* last = comparable_last(log, rules);
  const bool afresh = last == nullptr;
  if (!afresh) {
    auto last_date = last->find("date");
    if (last_date != last->end() && *last_date == key &&
        same_counts(*last->find("chapters"), cur)) {
      return false;
    }
  }

  Json& days = log["days"];
  if (!days.contains(key) || !days[key].is_object()) {
    long long gap = 0;
    if (!afresh) {
      auto last_date = last->find("date");
      std::optional<Date> prev = last_date != last->end() && last_date->is_string()
                                     ? parse_date(last_date->get<std::string>())
                                     : std::nullopt;
      if (prev) gap = std::max(0L, (day - *prev) - 1);
    }
    Json tally = Json::object();
    tally["written"] = 0;
    tally["cut"] = 0;
    tally["checkpoints"] = 0;
    tally["gap"] = gap;
    tally["chapters"] = Json::object();
    days[key] = std::move(tally);
  }
  Json& tally = days[key];
  if (afresh) {
    tally["partial"] = true;
  } else {
    static const std::set<std::string> kNone;
    CheckpointDelta d =
        delta(kept_counts(&*last->find("chapters"), kNone), kept_counts(&cur, kNone));
    tally["written"] = add_words(as_count(tally["written"]), d.written);
    tally["cut"] = add_words(as_count(tally["cut"]), d.cut);
    if (!tally["chapters"].is_object()) tally["chapters"] = Json::object();
    // The per-file pairs are found through an index and new files appended,
    // so a reading of very many files is booked in linear time (the map's own
    // lookup searches every entry). Room is made first, so the names the
    // index points at never move.
    auto& files = static_cast<std::vector<std::pair<const std::string, Json>>&>(
        tally["chapters"].get_ref<Json::object_t&>());
    files.reserve(files.size() + d.files.size());
    std::unordered_map<std::string_view, size_t> where;
    where.reserve((files.size() + d.files.size()) * 2);
    for (size_t i = 0; i < files.size(); ++i) where.emplace(files[i].first, i);
    for (const FileChange& change : d.files) {
      // New names are keyed by the change's own text, which outlives the loop.
      auto [it, added] = where.emplace(change.file, files.size());
      if (added) files.emplace_back(change.file, Json());
      Json& pair = files[it->second].second;
      long long w = 0, c = 0;
      if (pair.is_array() && pair.size() >= 2) {
        w = as_count(pair[0]);
        c = as_count(pair[1]);
      }
      pair = Json::array({add_words(w, change.written), add_words(c, change.cut)});
    }
  }
  tally["checkpoints"] = add_words(as_count(tally["checkpoints"]), 1);

  Json reading = Json::object();
  reading["date"] = key;
  reading["at"] = local_timestamp();
  reading["chapters"] = std::move(cur);
  reading["rules"] = rules;
  log["last"] = std::move(reading);
  log["version"] = 1;
  write_json_atomic(path, log);
  return true;
}

void drop_activity_day(const fs::path& directory, const std::string& day) {
  const fs::path path = directory / ACTIVITY_FILE;
  FileLock lock(path);
  Json log = load_activity(directory);
  bool changed = false;
  Json& days = log["days"];
  if (days.contains(day)) {
    days.erase(day);
    changed = true;
  }
  Json& last = log["last"];
  if (last.is_object() && last.contains("date") && last["date"] == day) {
    last = nullptr;
    changed = true;
  }
  if (changed) write_json_atomic(path, log);
}

void refile_activity(const fs::path& directory, Date day, Date until) {
  const std::string first = day.iso(), last_day = until.iso();
  auto moves = [&](const std::string& date) { return date > first && date <= last_day; };
  const fs::path path = directory / ACTIVITY_FILE;
  FileLock lock(path);
  Json log = load_activity(directory);
  bool changed = false;
  Json& days = log["days"];
  std::vector<std::string> moved;
  for (const auto& [date, tally] : days.items()) {
    if (moves(date)) moved.push_back(date);
  }
  std::sort(moved.begin(), moved.end());
  for (const std::string& date : moved) {
    Json from = std::move(days[date]);
    days.erase(date);
    changed = true;
    if (!from.is_object()) continue;
    if (!days.contains(first) || !days[first].is_object()) {
      // The day moves back: the days since the reading before it are fewer.
      const std::optional<Date> was = parse_date(date);
      const long long back = was ? *was - day : 0;
      from["gap"] = std::max(0LL, as_count(from["gap"]) - back);
      days[first] = std::move(from);
      continue;
    }
    Json& into = days[first];
    for (const char* key : {"written", "cut", "checkpoints"}) {
      into[key] = add_words(as_count(into[key]), as_count(from[key]));
    }
    if (!into["chapters"].is_object()) into["chapters"] = Json::object();
    auto files = from.find("chapters");
    if (files == from.end() || !files->is_object()) continue;
    for (const auto& [file, pair] : files->items()) {
      if (!pair.is_array() || pair.size() < 2) continue;
      Json& mine = into["chapters"][file];
      long long w = 0, c = 0;
      if (mine.is_array() && mine.size() >= 2) {
        w = as_count(mine[0]);
        c = as_count(mine[1]);
      }
      mine = Json::array({add_words(w, as_count(pair[0])), add_words(c, as_count(pair[1]))});
    }
  }
  Json& reading = log["last"];
  if (reading.is_object()) {
    auto date = reading.find("date");
    if (date != reading.end() && date->is_string() && moves(date->get<std::string>())) {
      *date = first;
      changed = true;
    }
  }
  if (changed) write_json_atomic(path, log);
}

ActivityByDay activity_by_day(const std::optional<fs::path>& directory, const History& hist,
                              const std::set<std::string>& excluded,
                              const std::optional<Json>& live, const std::optional<Json>& rules,
                              std::optional<Date> today,
                              const std::optional<ActivityBaseline>& baseline) {
  ActivityByDay result;
  const std::string today_key = today.value_or(TODAY()).iso();

  // 1. Estimates between consecutive snapshots that hold chapters.
  struct Saved {
    std::string date;      // the snapshot's date
    const Json* chapters;  // its non-empty chapters map
  };
  std::vector<Saved> saved;
  saved.reserve(hist.size());
  for (const Snapshot& snap : hist) {
    const Json* chapters = snapshot_chapters(snap);
    if (chapters && !chapters->empty()) saved.push_back({snapshot_date(snap), chapters});
  }
  std::stable_sort(saved.begin(), saved.end(),
                   [](const Saved& a, const Saved& b) { return a.date < b.date; });
  NameMask mask(excluded);
  for (size_t i = 0; i < saved.size(); ++i) {
    const Json::object_t& current = saved[i].chapters->get_ref<const Json::object_t&>();
    bool same = mask.next(current);
    if (i == 0) continue;
    const Json::object_t& before = saved[i - 1].chapters->get_ref<const Json::object_t&>();
    result[saved[i].date] = same ? mask.estimate(before, current)
                                 : estimate(kept_counts(saved[i - 1].chapters, excluded),
                                            kept_counts(saved[i].chapters, excluded));
  }

  // A snapshot dated after today (a clock set back, a hand edit) keeps its
  // own figure above but measures nothing of the days up to today.
  const size_t upto = static_cast<size_t>(
      std::upper_bound(saved.begin(), saved.end(), today_key,
                       [](const std::string& day, const Saved& s) { return day < s.date; }) -
      saved.begin());

  // 2. Today from the files as they stand, against the last snapshot before it.
  Counts live_counts;
  if (live) live_counts = kept_counts(&*live, excluded);
  if (live && upto > 0 && saved[upto - 1].date < today_key && !result.count(today_key)) {
    result[today_key] = estimate(kept_counts(saved[upto - 1].chapters, excluded), live_counts);
  }

  // 3. Checkpoints: the per-file pairs of the files that count.
  Json log;
  const Json* today_tally = nullptr;
  if (directory) {
    log = load_activity(*directory);
    for (const auto& [day, tally] : log["days"].items()) {
      if (!tally.is_object()) continue;
      long long written = 0, cut = 0;
      auto files = tally.find("chapters");
      if (files != tally.end() && files->is_object()) {
        for (const auto& [file, pair] : files->items()) {
          if (excluded.count(file) || !pair.is_array() || pair.size() < 2) continue;
          written = add_words(written, as_count(pair[0]));
          cut = add_words(cut, as_count(pair[1]));
        }
      }
      auto partial = tally.find("partial");
      bool is_partial = partial != tally.end() && partial->is_boolean() && partial->get<bool>();
      if (!is_partial) {
        result[day] = DayActivity{written, cut, true};
      } else if (!result.count(day)) {
        result[day] = DayActivity{written, cut, false};
      }
      if (day == today_key) today_tally = &tally;
    }
  }

  // 4. What changed since the last checkpoint, when it was taken under the
  // current rules.
  if (directory && live && rules) {
    const Json* last = comparable_last(log, *rules);
    if (last) {
      CheckpointDelta d =
          delta(kept_counts(&last->find("chapters").value(), excluded), live_counts);
      bool today_partial = false;
      if (today_tally) {
        auto partial = today_tally->find("partial");
        today_partial =
            partial != today_tally->end() && partial->is_boolean() && partial->get<bool>();
      }
      if (today_tally && !today_partial) {
        DayActivity& fig = result[today_key];
        fig = DayActivity{add_words(fig.written, d.written), add_words(fig.cut, d.cut), true};
      } else if (!today_tally) {
        result[today_key] = DayActivity{d.written, d.cut, true};
      } else {
        auto it = result.find(today_key);
        bool snapshot_before = std::any_of(saved.begin(), saved.end(),
                                           [&](const Saved& s) { return s.date < today_key; });
        if (it != result.end() && !it->second.tracked && (d.written != 0 || d.cut != 0) &&
            !snapshot_before) {
          it->second.written = add_words(it->second.written, d.written);
          it->second.cut = add_words(it->second.cut, d.cut);
        }
      }
    }
  }

  // 5. The challenge's first measured day is measured from its starting line.
  if (baseline && baseline->chapters.is_object() && !baseline->chapters.empty()) {
    const std::string first = baseline->first_day.iso();
    const Json* target = nullptr;
    std::string key_day;
    for (size_t i = 0; i < upto; ++i) {
      if (saved[i].date >= first) {
        key_day = saved[i].date;
        target = saved[i].chapters;
        break;
      }
    }
    if (!target && live && today_key >= first) {
      key_day = today_key;
      target = &*live;
    }
    if (target) {
      result[key_day] =
          estimate(kept_counts(&baseline->chapters, excluded), kept_counts(target, excluded));
    }
  }
  return result;
}

}  // namespace tallyleaf
