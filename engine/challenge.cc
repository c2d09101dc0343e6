// The challenge file, the starting line and anchor, the calendar, the pace and
// the day records. Organised top-down as the header: exact arithmetic and
// snapshot helpers first, then the file, the starting line, the calendar, the
// day records and the display helpers.
#include "engine/challenge.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <limits>
#include <map>

#include "engine/numbers.h"
#include "engine/text.h"

namespace tallyleaf {

namespace fs = std::filesystem;

namespace detail {

namespace {

// The bounds a wide quotient is pinned to before it is narrowed to a long long.
constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();

// Saturates instead of wrapping, so an oversized product such as a huge goal times many days comes
// back as kMax or kMin rather than as an unrelated number.
long long clamp_wide(Wide v) {
  if (v > static_cast<Wide>(kMax)) return kMax;
  if (v < static_cast<Wide>(kMin)) return kMin;
  return static_cast<long long>(v);
}

// Floor division of wide numbers with the remainder made non-negative.
Wide wide_floor(Wide num, Wide den, Wide* rem) {
  // Built-in division truncates toward zero: -7 / 2 gives q -3 and r -1, and the step below turns
  // that into q -4 and r 1, the floor. It relies on den > 0 so that r + den lands in [0, den).
  Wide q = num / den, r = num % den;
  if (r < 0) {
    --q;
    r += den;
  }
  if (rem) *rem = r;
  return q;
}

}  // namespace

// Rounds to nearest with halves to even, starting from the floor. 7 / 2 floors to 3 with r 1; that
// is a tie and 3 is odd, so it gives 4. 5 / 2 floors to 2, which is even and stays 2. -5 / 2
// floors to -3 with r 1 and gives -2.
long long div_round(Wide num, Wide den) {
  Wide r = 0;
  Wide q = wide_floor(num, den, &r);
  if (r * 2 > den || (r * 2 == den && q % 2 != 0)) ++q;
  return clamp_wide(q);
}

long long div_floor(Wide num, Wide den) { return clamp_wide(wide_floor(num, den, nullptr)); }

// Adds one to the floor unless the division is exact: 7 / 2 gives 4 and -7 / 2 gives -3.
long long div_ceil(Wide num, Wide den) {
  Wide r = 0;
  Wide q = wide_floor(num, den, &r);
  if (r != 0) ++q;
  return clamp_wide(q);
}

// Holding each figure within ±MAX_WORDS keeps sums over many days far from long long overflow.
long long clamp_words(long long v) { return std::clamp(v, -MAX_WORDS, MAX_WORDS); }

// An empty chapters map is treated the same as having none.
const Json* nonempty_chapters(const Json& snap) {
  const Json* ch = snapshot_chapters(snap);
  return (ch && !ch->empty()) ? ch : nullptr;
}

// Wraps the bare value under one key so json_int's reading rules (numbers, digit texts, fallback)
// also apply to a value outside an object.
long long int_value(const Json& value, long long fallback) {
  Json holder = Json::object();
  holder["v"] = value;
  return json_int(holder, "v", fallback);
}

}  // namespace detail

namespace {

using detail::Wide;

// A snapshot's date when it is a valid "YYYY-MM-DD".
std::optional<Date> snapshot_day(const Json& snap) { return parse_date(snapshot_date(snap)); }

}  // namespace

// The days off of a challenge, read once for a walk over many days.
struct detail::CalendarData {
  std::array<bool, 7> rest_weekday{};  // Monday 0 .. Sunday 6
  std::set<long> days_off;             // single days off, as day numbers
  int work_weekdays = 7;               // weekdays that are not days off

  // Weekdays that are not integers in 0..6 and day-off texts that do not parse are skipped without
  // notice. A challenge that is not an object yields no rest at all, so all seven weekdays are
  // writing days.
  explicit CalendarData(const Json& chal) {
    if (chal.is_object()) {
      auto wd = chal.find("rest_weekdays");
      if (wd != chal.end() && wd->is_array()) {
        for (const Json& v : *wd) {
          if (v.is_number_integer()) {
            long long w = v.get<long long>();
            if (w >= 0 && w <= 6) rest_weekday[static_cast<size_t>(w)] = true;
          }
        }
      }
      auto off = chal.find("days_off");
      if (off != chal.end() && off->is_array()) {
        for (const Json& v : *off) {
          if (!v.is_string()) continue;
          if (auto d = parse_date(v.get<std::string>())) days_off.insert(d->days);
        }
      }
    }
    // Counted from the flags after reading, so a weekday listed twice in the file is only removed
    // once.
    work_weekdays = static_cast<int>(std::count(rest_weekday.begin(), rest_weekday.end(), false));
  }

  bool rest(Date d) const { return rest_weekday[static_cast<size_t>(d.weekday())] || days_off.count(d.days) > 0; }

  // Whole weeks are counted arithmetically, then the leftover days are walked from a + weeks*7.
  // Example: a Monday to the next Wednesday (10 days) with Sat and Sun off gives 1 week × 5 plus
  // Mon to Wed = 8. A single day off in [a, b] then subtracts one, but only when its weekday is
  // not already a rest weekday, so an off Sunday is not taken away twice.
  long long work_days(Date a, Date b) const {
    if (b < a) return 0;
    long long total = b - a + 1;
    long long weeks = total / 7, rem = total % 7;
    long long count = weeks * work_weekdays;
    for (long long i = 0; i < rem; ++i) {
      if (!rest_weekday[static_cast<size_t>((a + static_cast<long>(weeks * 7 + i)).weekday())]) ++count;
    }
    for (auto it = days_off.lower_bound(a.days); it != days_off.end() && *it <= b.days; ++it) {
      if (!rest_weekday[static_cast<size_t>(Date{*it}.weekday())]) --count;
    }
    return count;
  }
};

namespace {

using Calendar = detail::CalendarData;

// A far-off finish (a tiny average against a large goal) is still a date a
// writer can read: walks beyond this many writing days stop there.
constexpr long long kMaxWalkDays = 3'000'000;

// With every weekday at rest no day would ever count, so each day is then treated as a writing day
// and the result is start + n - 1.
Date nth_work_day_in(const Calendar& cal, Date start, long long n) {
  n = std::clamp<long long>(n, 1, kMaxWalkDays);
  if (cal.work_weekdays == 0) return start + static_cast<long>(n - 1);
  // Caps the walk. If the cap is reached, the same plain count start + n - 1 is returned.
  long long limit = n * 8 + 400;
  long last_off = cal.days_off.empty() ? std::numeric_limits<long>::min() : *cal.days_off.rbegin();
  Date d = start;
  long long count = 0;
  for (long long steps = 0; steps < limit; ++steps, d = d + 1) {
    // Past the last single day off every week holds the same writing days,
    // so whole weeks can be skipped at once.
    if (d.days > last_off && n - count > 7) {
      // The minus one leaves at least one writing day to find by stepping, so the walk still stops
      // exactly on the n-th. Example: 12 left with 5 writing weekdays skips 2 weeks and counts 10,
      // leaving 2 to walk. Jumping in multiples of 7 keeps the weekday, so each skipped week holds
      // exactly work_weekdays writing days.
      long long weeks = (n - count - 1) / cal.work_weekdays;
      d = d + static_cast<long>(weeks * 7);
      count += weeks * cal.work_weekdays;
      // Skipped days count against the cap as if they had been walked.
      steps += weeks * 7;
    }
    if (!cal.rest(d) && ++count == n) return d;
  }
  return start + static_cast<long>(n - 1);
}

// Gives nothing for a non-object challenge, a missing or non-text key, or a text that is not a
// valid date.
std::optional<Date> date_key(const Json& chal, const char* key) {
  if (!chal.is_object()) return std::nullopt;
  auto it = chal.find(key);
  if (it == chal.end() || !it->is_string()) return std::nullopt;
  return parse_date(it->get<std::string>());
}

bool is_null_or_missing(const Json& chal, const char* key) {
  auto it = chal.find(key);
  return it == chal.end() || it->is_null();
}

std::string text_or_empty(const Json& chal, const char* key) {
  auto it = chal.find(key);
  return (it != chal.end() && it->is_string()) ? it->get<std::string>() : "";
}

// "Nov 5" read back as a month and a day.
std::optional<std::pair<unsigned, unsigned>> parse_month_day(std::string_view text) {
  text = trim(text);
  size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view mon = text.substr(0, space), day = trim(text.substr(space + 1));
  if (mon.size() != 3 || day.empty() || day.size() > 2) return std::nullopt;
  unsigned month = 0;
  for (unsigned m = 1; m <= 12; ++m) {
    std::string_view abbrev = month_abbrev(m);
    bool same = true;
    for (size_t i = 0; i < 3; ++i) {
      if (std::tolower(static_cast<unsigned char>(mon[i])) != std::tolower(static_cast<unsigned char>(abbrev[i]))) same = false;
    }
    if (same) month = m;
  }
  if (month == 0) return std::nullopt;
  unsigned d = 0;
  for (char c : day) {
    if (c < '0' || c > '9') return std::nullopt;
    d = d * 10 + static_cast<unsigned>(c - '0');
  }
  return std::make_pair(month, d);
}

// The calendar date year-month-day when it exists.
std::optional<Date> real_date(int year, unsigned month, unsigned day) {
  if (day < 1 || day > 31) return std::nullopt;
  Date d = Date::from_ymd(year, month, day);
  // Reading the date back rejects any day the month does not have, such as day 31 of a 30-day
  // month.
  if (d.month() != month || d.day() != day) return std::nullopt;
  return d;
}

}  // namespace

// Optional figures are written only when present, so a missing "written", "cut" or "tracked" key
// means the day has no activity figures.
Json day_to_json(const DayRecord& day) {
  Json j = Json::object();
  j["n"] = day.n;
  j["date"] = day.date.iso();
  j["delta"] = day.delta;
  j["net"] = day.net;
  j["logged"] = day.logged;
  j["gap"] = day.gap;
  j["rest"] = day.rest;
  j["manual"] = day.manual;
  if (day.written) j["written"] = *day.written;
  if (day.cut) j["cut"] = *day.cut;
  if (day.tracked) j["tracked"] = *day.tracked;
  return j;
}

Json default_challenge() {
  Date today = TODAY();
  int year = today.year();
  if (today.month() == 12) ++year;  // November is over: the next one
  Json c = Json::object();
  c["name"] = "November Challenge";
  c["start"] = Date::from_ymd(year, 11, 1).iso();
  c["end"] = Date::from_ymd(year, 11, 30).iso();
  c["goal"] = 50000;
  c["baseline"] = nullptr;
  c["baseline_chapters"] = nullptr;
  c["baseline_set"] = nullptr;
  c["baseline_date"] = nullptr;
  c["counter"] = nullptr;
  c["rest_weekdays"] = Json::array();
  c["days_off"] = Json::array();
  c["manual"] = Json::object();
  return c;
}

namespace {

enum class FileState { kMissing, kUnreadable, kRead };

// Only a clean "does not exist" answer counts as missing. When exists() itself fails, the read is
// attempted, and a failed read, or JSON that is not an object, is reported as unreadable.
FileState read_challenge_file(const fs::path& path, Json* out) {
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) return FileState::kMissing;
  std::optional<Json> parsed = read_json_file(path);
  if (!parsed || !parsed->is_object()) return FileState::kUnreadable;
  *out = std::move(*parsed);
  return FileState::kRead;
}

}  // namespace

std::optional<Json> load_challenge(const fs::path& directory) {
  fs::path path = directory / CHALLENGE_FILE;
  Json file;
  switch (read_challenge_file(path, &file)) {
    case FileState::kMissing:
      return std::nullopt;
    case FileState::kUnreadable:
      std::cerr << "Warning: " << path.string() << " is unreadable; ignoring it." << std::endl;
      return std::nullopt;
    case FileState::kRead:
      break;
  }
  Json chal = default_challenge();
  // The file's keys lie over the defaults, so keys the file lacks get default values and keys
  // unknown here are kept as they are.
  for (auto& [key, value] : file.items()) chal[key] = value;
  return chal;
}

bool challenge_file_unreadable(const fs::path& directory) {
  Json ignored;
  return read_challenge_file(directory / CHALLENGE_FILE, &ignored) == FileState::kUnreadable;
}

void save_challenge(const fs::path& directory, const Json& chal) {
  const fs::path file = directory / CHALLENGE_FILE;
  try {
    write_json_atomic(file, chal);
  } catch (const fs::filesystem_error& e) {
    // Named by the challenge file, never by its temporary companion.
    const fs::filesystem_error named("cannot write file", file, e.code());
    std::cerr << "Warning: could not save challenge settings: " << named.what() << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "Warning: could not save challenge settings: " << e.what() << std::endl;
  }
}

// Returns the challenge unchanged unless it has a baseline whose chapters map names an excluded
// file. Otherwise the excluded files' words are taken off the baseline and those files are dropped
// from the map. Example: baseline 10,000 from {"a": 6000, "b": 4000} with "b" excluded becomes
// 6,000 from {"a": 6000}.
Json effective_challenge(const Json& chal, const std::set<std::string>& excluded) {
  if (excluded.empty() || !chal.is_object() || is_null_or_missing(chal, "baseline")) return chal;
  auto bc = chal.find("baseline_chapters");
  if (bc == chal.end() || !bc->is_object() || bc->empty()) return chal;
  bool touches = false;
  for (auto& [file, words] : bc->items()) {
    if (excluded.count(file)) touches = true;
  }
  if (!touches) return chal;
  Json copy = chal;
  Json kept = Json::object();
  long long removed = 0;
  for (auto& [file, words] : bc->items()) {
    if (excluded.count(file)) {
      removed = detail::clamp_words(removed + detail::clamp_words(detail::int_value(words, 0)));
    } else {
      kept[file] = words;
    }
  }
  copy["baseline"] = detail::clamp_words(detail::clamp_words(json_int(chal, "baseline", 0)) - removed);
  copy["baseline_chapters"] = std::move(kept);
  return copy;
}

std::optional<Json> effective_challenge(const std::optional<Json>& chal, const std::set<std::string>& excluded) {
  if (!chal) return std::nullopt;
  return effective_challenge(*chal, excluded);
}

Date challenge_start(const Json& chal) {
  if (auto d = date_key(chal, "start")) return *d;
  // The default challenge always writes its start as an ISO text, so this dereference has a date
  // to read.
  return *parse_date(default_challenge()["start"].get<std::string>());
}

Date challenge_end(const Json& chal) {
  if (auto d = date_key(chal, "end")) return *d;
  return *parse_date(default_challenge()["end"].get<std::string>());
}

long long challenge_goal(const Json& chal) { return detail::clamp_words(json_int(chal, "goal", 50000)); }

namespace {

// The latest snapshot dated before the start (the first of equal dates).
const Json* latest_before(const History& hist, Date start) {
  const Json* best = nullptr;
  std::optional<Date> best_day;
  for (const Json& snap : hist) {
    std::optional<Date> d = snapshot_day(snap);
    // Snapshots without a parsable date, and those on or after the start, are never chosen. The
    // strict > below keeps the first of several snapshots sharing the latest date.
    if (!d || *d >= start) continue;
    if (!best_day || *d > *best_day) {
      best = &snap;
      best_day = d;
    }
  }
  return best;
}

}  // namespace

std::optional<Baseline> resolve_baseline(const Json& chal, const History& hist) {
  // A snapshot before the start takes precedence over any baseline stored in the challenge.
  if (const Json* snap = latest_before(hist, challenge_start(chal))) {
    Baseline b;
    b.words = detail::clamp_words(snapshot_total(*snap));
    auto ch = snap->find("chapters");
    if (ch != snap->end() && ch->is_object()) b.chapters = *ch;
    // latest_before only picks snapshots with a parsable date, so snapshot_day has a value here.
    b.source = "snapshot " + fmt_d(*snapshot_day(*snap));
    return b;
  }
  if (!chal.is_object() || is_null_or_missing(chal, "baseline")) return std::nullopt;
  Baseline b;
  b.words = detail::clamp_words(json_int(chal, "baseline", 0));
  auto bc = chal.find("baseline_chapters");
  if (bc != chal.end() && bc->is_object()) b.chapters = *bc;
  std::string set = text_or_empty(chal, "baseline_set");
  b.source = set.empty() ? "set at setup" : "set " + set;
  return b;
}

// An explicit "baseline_date" wins. Otherwise the day is rebuilt from a "Nov 5"-style
// "baseline_set", but only when non-empty baseline chapters exist, and the year is inferred from
// the start.
std::optional<Date> stored_baseline_day(const Json& chal) {
  if (auto d = date_key(chal, "baseline_date")) return d;
  auto bc = chal.find("baseline_chapters");
  if (bc == chal.end() || !bc->is_object() || bc->empty()) return std::nullopt;
  std::string set = text_or_empty(chal, "baseline_set");
  if (set.empty()) return std::nullopt;
  auto md = parse_month_day(set);
  if (!md) return std::nullopt;
  Date start = challenge_start(chal);
  std::optional<Date> d = real_date(start.year(), md->first, md->second);
  if (!d) return std::nullopt;
  // Example: start 2024-12-15, end 2025-01-20. For "Jan 3", 2024-01-03 falls before the start, so
  // 2025-01-03 is tried and lies within the end. "Dec 1" gives nothing, since 2025-12-01 is past
  // the end.
  if (*d >= start) return d;
  // Before the start in the start's year: the next year's date only when the
  // challenge runs into it (a challenge over the new year), never past its end.
  d = real_date(start.year() + 1, md->first, md->second);
  if (d && *d >= start && *d <= challenge_end(chal)) return d;
  return std::nullopt;
}

// With a snapshot before the start, measuring begins at the start. Otherwise the stored day is
// clamped into [start, end], and also held no later than today (unless today is before the start).
// Example: start Nov 1, set Nov 5, today Nov 3 gives Nov 3.
Date baseline_anchor(const Json& chal, const History& hist) {
  Date start = challenge_start(chal);
  if (latest_before(hist, start)) return start;
  std::optional<Date> taken = stored_baseline_day(chal);
  if (!taken) return start;
  Date anchor = std::max(start, *taken);
  anchor = std::min(anchor, challenge_end(chal));
  return std::min(anchor, std::max(start, TODAY()));
}

// Builds a fresh calendar per call; ChallengeCalendar reads the days off once for repeated
// queries.
bool is_rest(Date day, const Json& chal) { return Calendar(chal).rest(day); }

bool is_rest(std::string_view iso_day, const Json& chal) {
  std::optional<Date> d = parse_date(iso_day);
  return d && is_rest(*d, chal);
}

detail::ChallengeCalendar::ChallengeCalendar(const Json& chal)
    : data_(std::make_shared<const CalendarData>(chal)), end_(challenge_end(chal)), goal_(challenge_goal(chal)) {}

long long detail::ChallengeCalendar::work_days(Date a, Date b) const { return data_->work_days(a, b); }

Date detail::ChallengeCalendar::nth_work_day(Date start, long long n) const { return nth_work_day_in(*data_, start, n); }

// The straight-line target is goal × writing days done ÷ writing days from anchor to end, with the
// product taken wide. Example: goal 50,000, 30 writing days, 10 done gives 16,667. With no writing
// days left the target is 0, and a day before the anchor counts no days done.
long long detail::ChallengeCalendar::pace_at(Date anchor, Date day) const {
  long long work = data_->work_days(anchor, end_);
  if (work <= 0) return 0;
  long long done = data_->work_days(anchor, std::min(day, end_));
  return detail::div_round(static_cast<Wide>(goal_) * done, work);
}

long long work_days_between(const Json& chal, Date a, Date b) { return Calendar(chal).work_days(a, b); }

Date nth_work_day(const Json& chal, Date start, long long n) { return nth_work_day_in(Calendar(chal), start, n); }

long long pace_at(const Json& chal, Date anchor, Date day) { return detail::ChallengeCalendar(chal).pace_at(anchor, day); }

std::vector<DayRecord> build_days(const Json& chal, const History& hist, long long live_total, long long baseline,
                                  std::optional<Date> anchor, const ActivityByDay* activity) {
  std::vector<DayRecord> days;
  Date start = challenge_start(chal), end = challenge_end(chal), today = TODAY();
  Date first = anchor.value_or(start);
  Date last = std::min(today, end);
  if (first > last) return days;

  // When several snapshots share a date, the last in history order sets that day's total.
  std::map<long, long long> totals;
  for (const Json& snap : hist) {
    std::optional<Date> d = snapshot_day(snap);
    if (d && *d <= last) totals[d->days] = detail::clamp_words(snapshot_total(snap));
  }
  Calendar cal(chal);
  const Json* manual = nullptr;
  if (chal.is_object()) {
    auto it = chal.find("manual");
    if (it != chal.end() && it->is_object()) manual = &*it;
  }

  live_total = detail::clamp_words(live_total);
  baseline = detail::clamp_words(baseline);
  // Day 1's delta is measured from the starting line, since prev_total starts there.
  long long prev_total = baseline, unlogged = 0, n = 1, manual_sum = 0;
  days.reserve(static_cast<size_t>(last - first + 1));
  for (Date d = first; d <= last; d = d + 1, ++n) {
    std::string iso = d.iso();
    // A day without a reading carries the previous total forward, so its delta is only its
    // hand-logged words.
    long long end_total = prev_total;
    bool reading = false;
    // Today's end total is the live count, not any snapshot of today, but only on or after the
    // start.
    if (d == today && d >= start) {
      end_total = live_total;
      reading = true;
    } else if (auto it = totals.find(d.days); it != totals.end()) {
      end_total = it->second;
      reading = true;
    }
    long long hand = manual ? detail::clamp_words(json_int(*manual, iso.c_str(), 0)) : 0;

    DayRecord rec;
    if (activity) {
      if (auto it = activity->find(iso); it != activity->end()) {
        rec.written = detail::clamp_words(it->second.written);
        rec.cut = detail::clamp_words(it->second.cut);
        rec.tracked = it->second.tracked;
      }
    }
    // Hand-logged words are added to the activity figures when the day has them. Without them,
    // they become the day's written (with cut 0) only when no reading moved the total; otherwise
    // written stays absent.
    if (hand != 0) {
      if (rec.written) {
        *rec.written += hand;
      } else if (end_total == prev_total) {
        rec.written = hand;
        rec.cut = 0;
      }
      manual_sum += hand;
    }
    rec.n = n;
    rec.date = d;
    rec.delta = end_total - prev_total + hand;
    // manual_sum adds every hand-logged word from the anchor on, so net keeps earlier days' hand
    // words too.
    rec.net = end_total - baseline + manual_sum;
    rec.logged = reading || hand != 0;
    // The run of days without a reading is reported on the day that ends it. Example: readings on
    // Nov 1 and Nov 4 give Nov 4 a gap of 2. A day with only hand-logged words still counts in the
    // run.
    rec.gap = reading ? unlogged : 0;
    rec.rest = cal.rest(d);
    rec.manual = hand;
    days.push_back(rec);

    unlogged = reading ? 0 : unlogged + 1;
    prev_total = end_total;
  }
  return days;
}

std::string fmt_d(Date d) { return std::string(month_abbrev(d.month())) + " " + std::to_string(d.day()); }

std::string fmt_day(Date d) { return std::string(weekday_abbrev(d.weekday())) + " " + fmt_d(d); }

// Zero is written as a plain "0", and only positive values get a '+' added in front of
// with_commas' text.
std::string sgn(long long v) {
  if (v == 0) return "0";
  std::string text = with_commas(v);
  if (v > 0) text.insert(text.begin(), '+');
  return text;
}

}  // namespace tallyleaf
