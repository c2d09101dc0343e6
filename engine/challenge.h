// The writing challenge: the challenge file with its defaults, the starting
// line and the first measured day, the calendar of writing days and days off,
// the straight-line pace, the day records every challenge view is built on,
// and the small display helpers for dates and signed figures.
//
// A challenge is kept as the JSON object of its file, so keys written by a
// newer version or by hand survive every rewrite. Figures are whole numbers
// and every division is exact (halves to even), so a report prints the same
// on every machine.
#ifndef TALLYLEAF_ENGINE_CHALLENGE_H_
#define TALLYLEAF_ENGINE_CHALLENGE_H_

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/activity.h"
#include "engine/data_files.h"
#include "engine/dates.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf {

// The starting line of a challenge: where its net words are counted from.
struct Baseline {
  long long words = 0;            // the starting line's total
  std::optional<Json> chapters;   // file name to words it was made of, when known
  std::string source;             // "snapshot Oct 31", "set Nov 5" or "set at setup"
};

// One challenge day from the first measured day up to the last day shown.
struct DayRecord {
  long long n = 0;                  // day number, 1 on the anchor
  Date date;                        // the day
  long long delta = 0;              // end total minus the day before's, plus hand-logged words
  long long net = 0;                // end total minus the starting line, plus hand-logged words so far
  bool logged = false;              // has a reading or hand-logged words
  long long gap = 0;                // days without a reading directly before a day with one
  bool rest = false;                // a planned day off
  long long manual = 0;             // words logged by hand that day
  std::optional<long long> written; // words written (activity figures plus hand-logged words)
  std::optional<long long> cut;     // words cut
  std::optional<bool> tracked;      // figures from checkpoints (true) or estimated (false)
};

// The record of a day as the interface reads it (dates as "YYYY-MM-DD").
Json day_to_json(const DayRecord& day);

// A new challenge: November of this year (next year once November is over).
Json default_challenge();

// The folder's challenge with the defaults laid under what the file holds, or
// nothing when there is no file or it cannot be read (a warning names it).
std::optional<Json> load_challenge(const std::filesystem::path& directory);

// Whether the folder holds a challenge file that cannot be read as a
// challenge; such a file must never be replaced by a setup from options.
bool challenge_file_unreadable(const std::filesystem::path& directory);

// Replaces the challenge file with the whole record; a failure is only warned
// about, and leaves the old file as it was.
void save_challenge(const std::filesystem::path& directory, const Json& chal);

// The challenge as if the excluded files had never been counted.
Json effective_challenge(const Json& chal, const std::set<std::string>& excluded);
std::optional<Json> effective_challenge(const std::optional<Json>& chal,
                                        const std::set<std::string>& excluded);

// The challenge's dates and goal as the engine uses them. A date that the
// file does not hold as "YYYY-MM-DD" falls back to the default challenge's.
Date challenge_start(const Json& chal);
Date challenge_end(const Json& chal);
long long challenge_goal(const Json& chal);

// The starting line: the latest snapshot before the start, else the stored
// baseline, else nothing.
std::optional<Baseline> resolve_baseline(const Json& chal, const History& hist);

// The day the stored starting line was read from the manuscript, if known.
std::optional<Date> stored_baseline_day(const Json& chal);

// The first day whose figures can be measured.
Date baseline_anchor(const Json& chal, const History& hist);

// Whether the day is a planned day off.
bool is_rest(Date day, const Json& chal);
bool is_rest(std::string_view iso_day, const Json& chal);

// Writing days from a to b, both included; 0 when b is before a.
long long work_days_between(const Json& chal, Date a, Date b);

// The n-th writing day on or after `start` (n below 1 counts as 1).
Date nth_work_day(const Json& chal, Date start, long long n);

// The straight-line target net at the end of `day`.
long long pace_at(const Json& chal, Date anchor, Date day);

// One record per day from the anchor (or the start) to the earlier of today
// and the end. `activity` is the per-day written/cut figures, if any.
std::vector<DayRecord> build_days(const Json& chal, const History& hist, long long live_total,
                                  long long baseline, std::optional<Date> anchor,
                                  const ActivityByDay* activity);

// "Nov 1", "Sun Nov 1", and "0" / "+1,234" / "-380".
std::string fmt_d(Date d);
std::string fmt_day(Date d);
std::string sgn(long long v);

namespace detail {

__extension__ typedef __int128 Wide;  // exact products of two figures

// num / den rounded (halves to even), rounded up, and rounded down, clamped to
// the range of a long long. REQUIRES: den > 0.
long long div_round(Wide num, Wide den);
long long div_ceil(Wide num, Wide den);
long long div_floor(Wide num, Wide den);

// Word figures read from files are held within a trillion either way, so
// sums over any number of days stay exact. No book comes near it.
inline constexpr long long MAX_WORDS = 1'000'000'000'000;
long long clamp_words(long long v);

struct CalendarData;

// The calendar of one challenge with its days off read once, for reports
// that count writing days many times (a long list of days off in a
// hand-edited file must not be read again for every figure).
class ChallengeCalendar {
 public:
  explicit ChallengeCalendar(const Json& chal);
  // As work_days_between, nth_work_day and pace_at of the same challenge.
  long long work_days(Date a, Date b) const;
  Date nth_work_day(Date start, long long n) const;
  long long pace_at(Date anchor, Date day) const;

 private:
  std::shared_ptr<const CalendarData> data_;  // the days off, read once
  Date end_;                                  // the challenge's last day
  long long goal_ = 0;                        // the challenge's goal
};

// The chapters map when the snapshot has a non-empty one, else nullptr.
const Json* nonempty_chapters(const Json& snap);

// A whole number held by a JSON value (numbers, texts of digits), else
// `fallback`.
long long int_value(const Json& value, long long fallback);

}  // namespace detail

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_CHALLENGE_H_
