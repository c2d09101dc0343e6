// What a writer is told about a challenge, derived from its day records: the
// statistics (net, daily target, pace, average, needed per day, projections,
// best and lowest day, streak, gross figures), the outlook (the recent pace,
// catch-up plans, milestones), the per-chapter changes since the last
// snapshot, the saved totals counted under older rules, and the first
// measured day handed to the activity figures.
//
// Averages and shares are kept as exact fractions; they are rounded (halves
// to even) only where a figure is shown. The shrink alerts and the reference
// snapshot they are judged against live in engine/shrink_alerts.h.
#ifndef TALLYLEAF_ENGINE_CHALLENGE_STATS_H_
#define TALLYLEAF_ENGINE_CHALLENGE_STATS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/chapters.h"
#include "engine/history.h"
#include "engine/json_io.h"
#include "engine/shrink_alerts.h"

namespace tallyleaf {

// An exact fraction num / den with den > 0.
struct Fraction {
  detail::Wide num = 0;  // numerator
  detail::Wide den = 1;  // denominator, always above 0

  // Rounded to the nearest whole number, halves to even.
  long long rounded() const;
  // Rounded up.
  long long ceil() const;
  // -1, 0 or 1.
  int sign() const;
  // For records shown by the interface.
  double value() const;
};

// The challenge statistics.
struct ChallengeStats {
  long long total_days = 0;                 // days from the anchor to the end, both included
  long long work_days = 0;                  // writing days from the anchor to the end (total_days if none)
  long long net = 0;                        // net of the last day record
  Date anchor;                              // the first measured day
  long long challenge_days = 0;             // days from the start to the end, both included
  long long skipped = 0;                    // days from the start to the anchor
  long long daily_goal = 0;                 // goal per writing day, rounded
  long long pace = 0;                       // net expected by the end of the last day shown
  long long days_left = 0;                  // days from today to the end, both included
  long long work_days_left = 0;             // writing days from today to the end
  Fraction avg;                             // net per writing day so far
  std::optional<Fraction> needed;           // words per writing day still needed
  Fraction projected;                       // the net at the end at the average
  std::optional<Date> reached;              // first day whose net reached the goal
  std::optional<Date> finish;               // when the average reaches the goal
  std::optional<DayRecord> best;            // the logged day with the largest change
  std::optional<DayRecord> low;             // the logged day with the smallest change
  long long streak = 0;                     // current writing streak in days
  std::optional<long long> streak_min;      // words written that make a streak day
  std::optional<long long> written_total;   // words written over the days that have figures
  std::optional<long long> cut_total;       // words cut over the same days
};

// One way back onto the pace line.
struct CatchUpPlan {
  long long days = 0;     // writing days
  long long per_day = 0;  // words a day
  Date back_on_pace;      // the day the pace line is met again
};

// A round number of net words on the way to the goal.
struct Milestone {
  long long at = 0;             // net words
  std::optional<Date> reached;  // the first day at or above it
  std::optional<Date> eta;      // when the recent pace reaches it
};

// The outlook: where the recent pace leads.
struct Outlook {
  long long window = 0;                     // writing days in the trailing window (0 without days)
  std::optional<Fraction> trail_avg;        // net per writing day over the window
  std::optional<Date> trail_finish;         // when the goal is reached at that pace
  std::optional<Fraction> trail_projected;  // the net at the end at that pace
  std::vector<CatchUpPlan> catchup;         // plans over 3, 7 and 14 writing days
  std::vector<Milestone> milestones;        // round marks up to the goal
};

// Per-chapter changes against a reference reading.
struct ChapterChanges {
  std::string label;                                     // "Nov 10 snapshot" or "baseline"
  std::optional<Date> date;                              // the snapshot's day; none for the baseline
  std::vector<std::pair<std::string, long long>> items;  // file and change, largest change first
};

// The outlook's trailing window in writing days.
inline constexpr long long OUTLOOK_WINDOW = 7;

ChallengeStats challenge_stats(const std::vector<DayRecord>& days, const Json& chal,
                               std::optional<Date> anchor = std::nullopt,
                               std::optional<long long> streak_min = std::nullopt);

Outlook challenge_outlook(const std::vector<DayRecord>& days, const Json& chal, std::optional<Date> anchor,
                          const ChallengeStats& st, long long window = OUTLOOK_WINDOW);

// The distance between milestones for a goal.
long long milestone_step(long long goal);

// Changes of the counted chapters since the latest snapshot before today, or
// since the starting line's chapters; nothing without either.
std::optional<ChapterChanges> chapter_changes(const std::vector<ChapterRow>& rows, const History& hist,
                                              const std::optional<Json>& base_chapters);

// Dates of saved totals counted under other counting rules, in history order,
// headed by "baseline" when the stored starting line is one of them.
std::vector<std::string> stale_counter_dates(const Json& chal, const History& hist);

// The first measured day and the starting line's chapters, for the activity
// figures; nothing without a challenge or without a starting line.
std::optional<ActivityBaseline> anchor_baseline(const std::optional<Json>& chal, const History& hist);

// Records as the interface reads them (fractions as numbers, dates as
// "YYYY-MM-DD", absent values as null).
Json stats_to_json(const ChallengeStats& st);
Json outlook_to_json(const Outlook& outlook);
Json changes_to_json(const ChapterChanges& changes);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_CHALLENGE_STATS_H_
