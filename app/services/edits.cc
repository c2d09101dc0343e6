// Exclusions and the challenge's setup, days off and hand-logged words.
//
// Each operation starts from the stored record as the project context read
// it, runs every check before anything changes, and stores the record whole
// through the project's store. The challenge is changed as stored, never in its effective form, so
// a starting line taken with a file excluded keeps that file's words.
#include "app/services/edits.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <set>

#include "app/services/archive.h"
#include "app/services/autosave.h"
#include "app/services/dashboard.h"
#include "engine/challenge.h"
#include "engine/data_files.h"
#include "engine/text.h"

namespace tallyleaf::app {

namespace detail {

// Integers pass as they are. A float passes only inside ±9e18, which keeps the cast in range, and
// only without a fraction: 12.0 gives 12, 12.5 gives nothing. A text is trimmed, then must parse
// whole in base 10 without overflow: " 42 " gives 42, "-5" gives -5, "42x" and "" give nothing.
// Any other JSON type gives nothing.
std::optional<long long> whole_number(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (d > -9e18 && d < 9e18 && d == static_cast<double>(static_cast<long long>(d))) {
      return static_cast<long long>(d);
    }
    return std::nullopt;
  }
  if (value.is_string()) {
    std::string text(trim(value.get<std::string>()));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // Cleared so that an overflow reported by strtoll belongs to this call alone.
    errno = 0;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0') return n;
  }
  return std::nullopt;
}

// Anything but a text gives nothing. The text is trimmed before it is parsed.
std::optional<Date> request_date(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return parse_iso8601_date(trim(value.get<std::string>()));
}

}  // namespace detail

namespace {

using detail::request_date;
using detail::whole_number;

// A missing key, or a body that is not an object, yields a shared static null. Callers can then
// test is_null or is_string directly, and the reference stays valid.
const Json& field(const Json& body, const char* key) {
  static const Json kNull;
  if (!body.is_object()) return kNull;
  auto it = body.find(key);
  return it == body.end() ? kNull : *it;
}

// The stored challenge, or "Set up a challenge first."
Json require_challenge(const ProjectContext& ctx) {
  if (!ctx.stored_chal) throw ServiceError("Set up a challenge first.");
  return *ctx.stored_chal;
}

// Compares the stored ISO texts, with a missing date read as empty.
bool dates_differ(const Json& chal, const std::string& start, const std::string& end) {
  return json_string(chal, "start", "") != start || json_string(chal, "end", "") != end;
}

}  // namespace

// The file must be a current chapter before anything changes. Repeating an exclusion or an
// inclusion leaves the set as it was. The new set is refused if it would leave no chapter counted,
// so in a two-chapter book with one already excluded, excluding the other throws and nothing is
// written.
Json set_excluded(const std::string& file, bool excluded) {
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  std::set<std::string> names;
  for (const ChapterRow& row : ctx.chapters) names.insert(row.file);
  std::set<std::string> set = ctx.excluded;
  if (!names.contains(file)) throw ServiceError("'" + file + "' is not one of the chapter files.");
  if (excluded) {
    set.insert(file);
  } else {
    set.erase(file);
  }
  if (std::all_of(names.begin(), names.end(), [&](const std::string& n) { return set.contains(n); })) {
    throw ServiceError("At least one chapter has to count.");
  }
  // The list comes from the std::set, so it is sorted and has no repeats.
  Json list = Json::array();
  for (const std::string& name : set) list.push_back(name);
  try {
    // Only filesystem errors become a ServiceError here. bump() runs only after the write has
    // succeeded.
    ctx.store->write_excluded(set);
  } catch (const fs::filesystem_error& e) {
    throw ServiceError("Could not save the list of excluded files: " + e.code().message());
  }
  bump();
  return Json{{"excluded", list}};
}

Json save_challenge(const Json& body) {
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  const std::optional<Json>& current = ctx.stored_chal;
  // A starting line counts as stored only when the key is present and not null.
  const bool had_baseline = current && current->contains("baseline") && !(*current)["baseline"].is_null();
  // Editing starts from the stored record, so fields the body does not carry, such as days off or
  // manual words, are kept.
  Json chal = current ? *current : default_challenge();

  std::optional<Date> start = request_date(field(body, "start"));
  std::optional<Date> end = request_date(field(body, "end"));
  std::optional<long long> goal = whole_number(field(body, "goal"));
  if (!start || !end || !goal) throw ServiceError("Check the dates (YYYY-MM-DD) and the goal.");
  // A start equal to the end is allowed. A goal of 0 is refused.
  if (*end < *start || *goal < 1) {
    throw ServiceError("The end date must not be before the start, and the goal must be positive.");
  }
  // A mode that is absent or not a text means "current". Any mode other than "number", "keep" or
  // "snapshot" also ends up taking the current book.
  const std::string mode = field(body, "baseline_mode").is_string() ? field(body, "baseline_mode").get<std::string>()
                                                                     : "current";
  std::optional<long long> number;
  if (mode == "number") {
    number = whole_number(field(body, "baseline_number"));
    if (!number) throw ServiceError("Enter the baseline as a whole number.");
  }

  // Every check has passed: from here on the challenge changes.
  if (had_baseline && dates_differ(*current, start->iso(), end->iso())) {
    try {
      archive_payload(daily_record(ctx));
    } catch (...) {
      // Archiving never stands in the way of the new dates.
    }
  }
  const Json& given_name = field(body, "name");
  // A blank or missing name keeps the stored name, trimmed.
  std::string name(given_name.is_string() ? trim(given_name.get<std::string>()) : "");
  if (name.empty()) name = std::string(trim(json_string(chal, "name", "")));
  chal["name"] = name;
  chal["start"] = start->iso();
  chal["end"] = end->iso();
  chal["goal"] = *goal;

  // "keep" leaves a stored starting line as it is (a new goal or name must not
  // restart the progress); without one it takes the book as it is now.
  if (mode == "keep" && had_baseline) {
    ctx.store->write_challenge(chal);
    return Json{{"ok", true}};
  }
  // Picks the latest snapshot with a valid date strictly before the start; ISO texts order the
  // same as dates. With a start of 2026-11-01, 2026-10-31 beats 2026-10-20 and 2026-11-01 is
  // skipped. Among equal dates the later entry wins. If none qualifies, the current book is used.
  const Snapshot* prior = nullptr;
  if (mode == "snapshot") {
    const std::string start_iso = start->iso();
    for (const Snapshot& snap : ctx.hist) {
      std::string date = snapshot_date(snap);
      if (parse_date(date) && date < start_iso && (!prior || date >= snapshot_date(*prior))) prior = &snap;
    }
  }
  // A typed number carries no per-chapter figures, so baseline_chapters is null.
  if (number) {
    chal["baseline"] = *number;
    chal["baseline_chapters"] = nullptr;
    chal["counter"] = COUNTER_VERSION;
    chal["baseline_date"] = nullptr;
  } else if (prior) {
    chal["baseline"] = snapshot_total(*prior);
    const Json* chapters = snapshot_chapters(*prior);
    chal["baseline_chapters"] = chapters ? *chapters : Json();
    auto counter = prior->find("counter");
    chal["counter"] = counter != prior->end() ? *counter : Json();
    chal["baseline_date"] = nullptr;
  } else {
    // Only this branch records today as baseline_date, with the book counted chapter by chapter as
    // it stands now.
    long long total = 0;
    Json chapters = Json::object();
    for (const ChapterRow& row : ctx.chapters) {
      total = add_words(total, row.words);
      chapters[row.file] = row.words;
    }
    chal["baseline"] = total;
    chal["baseline_chapters"] = std::move(chapters);
    chal["counter"] = COUNTER_VERSION;
    chal["baseline_date"] = ctx.day.iso();
  }
  // Every mode except "keep" with a stored line reaches this point and stamps today.
  chal["baseline_set"] = fmt_d(ctx.day);
  ctx.store->write_challenge(chal);  // a failed write is warned about, as everywhere
  return Json{{"ok", true}};
}

Json set_rest_days(const Json& body) {
  static const char* kUnreadable = "Check the days off: weekdays are 0 to 6 and dates are YYYY-MM-DD.";
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  Json chal = require_challenge(ctx);

  std::set<long long> weekdays;
  std::set<Date> days;
  const Json& given_weekdays = field(body, "rest_weekdays");
  const Json& given_days = field(body, "days_off");
  // A null field means an empty list. Any other non-array is refused.
  if ((!given_weekdays.is_null() && !given_weekdays.is_array()) || (!given_days.is_null() && !given_days.is_array())) {
    throw ServiceError(kUnreadable);
  }
  for (const Json& v : given_weekdays.is_array() ? given_weekdays : Json::array()) {
    std::optional<long long> n = whole_number(v);
    if (!n) throw ServiceError(kUnreadable);
    weekdays.insert(*n);
  }
  for (const Json& v : given_days.is_array() ? given_days : Json::array()) {
    std::optional<Date> d = request_date(v);
    if (!d) throw ServiceError(kUnreadable);
    days.insert(*d);
  }
  // The set is ordered, so checking its first and last values covers every value: [7] or [-1] is
  // refused.
  if (!weekdays.empty() && (*weekdays.begin() < 0 || *weekdays.rbegin() > 6)) {
    throw ServiceError("Weekdays run from 0 (Monday) to 6 (Sunday).");
  }
  const Date start = challenge_start(chal), end = challenge_end(chal);
  Json weekday_list = Json::array();
  for (long long w : weekdays) weekday_list.push_back(w);
  Json day_list = Json::array();
  // Days outside the challenge are dropped without error. Repeats merge, and the list is stored
  // sorted.
  for (Date d : days) {
    if (d >= start && d <= end) day_list.push_back(d.iso());
  }
  chal["rest_weekdays"] = weekday_list;
  chal["days_off"] = day_list;
  // Counted on the new settings before anything is stored. Resting all of 0 to 6 leaves 0 writing
  // days, so the call throws and nothing changes.
  const long long work_days = work_days_between(chal, start, end);
  if (work_days < 1) throw ServiceError("At least one day of the challenge has to be a writing day.");
  ctx.store->write_challenge(chal);
  bump();
  return Json{{"ok", true}, {"work_days", work_days}};
}

Json set_manual_words(const Json& body) {
  ServiceLock lock(service_lock());
  ProjectContext ctx = require_project();
  Json chal = require_challenge(ctx);
  std::optional<Date> day = request_date(field(body, "date"));
  std::optional<long long> words = whole_number(field(body, "words"));
  if (!day || !words) throw ServiceError("Choose a day and enter the words as a whole number.");
  if (*words < 0 || *words > 1'000'000) throw ServiceError("Enter between 0 and 1,000,000 words.");
  // The latest day allowed is the earlier of today and the challenge's end. Future days are
  // refused, and once the challenge is over its end is the limit.
  const Date last = std::min(ctx.day, challenge_end(chal));
  if (*day < challenge_start(chal) || *day > last) {
    throw ServiceError("Pick a day from the start of the challenge up to today.");
  }
  // A missing or non-object manual field starts from an empty one.
  Json manual = chal.contains("manual") && chal["manual"].is_object() ? chal["manual"] : Json::object();
  if (*words == 0) {
    // Erasing a day that has no figure leaves the map unchanged.
    manual.erase(day->iso());
  } else {
    manual[day->iso()] = *words;
  }
  chal["manual"] = std::move(manual);
  ctx.store->write_challenge(chal);
  bump();
  return Json{{"ok", true}, {"date", day->iso()}, {"words", *words}};
}

}  // namespace tallyleaf::app
