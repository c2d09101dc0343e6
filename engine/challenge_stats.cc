// Challenge statistics, outlook, chapter changes, stale totals and the first
// measured day for the activity figures, in the order of the header. All
// divisions are exact: fractions are kept whole and rounded only when shown.
#include "engine/challenge_stats.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/data_files.h"

namespace tallyleaf {

using detail::Wide;

// Rounds to the nearest whole, halves to even, through div_round; den is kept above 0 by frac.
long long Fraction::rounded() const { return detail::div_round(num, den); }
long long Fraction::ceil() const { return detail::div_ceil(num, den); }
int Fraction::sign() const { return num > 0 ? 1 : (num < 0 ? -1 : 0); }
// Lossy; used only for the JSON records, never for the printed figures.
double Fraction::value() const { return static_cast<double>(num) / static_cast<double>(den); }

namespace {

// Moves a negative denominator's sign onto the numerator, so frac(10, -4) gives -10/4. The
// fraction is not reduced.
Fraction frac(Wide num, Wide den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  return Fraction{num, den};
}

long long count_writing_days(const std::vector<DayRecord>& days) {
  // Rest days are not writing days; every other row counts, logged or not.
  return std::count_if(days.begin(), days.end(), [](const DayRecord& d) { return !d.rest; });
}

// Whether the day counts towards the streak.
bool streak_day(const DayRecord& d, std::optional<long long> streak_min) {
  // With a minimum and a written figure, only the written words matter: a minimum of 500 and 600
  // written with 800 cut still counts. Otherwise the day counts when its net change is positive.
  if (streak_min && d.written) return *d.written >= *streak_min;
  return d.delta > 0;
}

// Whether a stored counting version is the current one.
bool current_counter(const Json& record) {
  if (!record.is_object()) return false;
  auto it = record.find("counter");
  // Not an object, no "counter", a non-number or a different version all count as not current.
  return it != record.end() && it->is_number() && it->get<double>() == COUNTER_VERSION;
}

// Milestones stop after this many marks below the goal, so a goal typed by
// mistake in the billions cannot fill the memory.
constexpr long long kMaxMarks = 1000;

}  // namespace

ChallengeStats challenge_stats(const std::vector<DayRecord>& days, const Json& chal, std::optional<Date> anchor,
                               std::optional<long long> streak_min) {
  ChallengeStats st;
  Date start = challenge_start(chal), end = challenge_end(chal), today = TODAY();
  long long goal = challenge_goal(chal);
  detail::ChallengeCalendar cal(chal);
  // Without an anchor, measuring starts on the challenge's first day.
  st.anchor = anchor.value_or(start);
  st.total_days = std::max<long long>(0, end - st.anchor + 1);
  st.work_days = cal.work_days(st.anchor, end);
  // With no writing days in the range, every calendar day is treated as a writing day.
  if (st.work_days == 0) st.work_days = st.total_days;
  st.net = days.empty() ? 0 : days.back().net;
  st.challenge_days = std::max<long long>(0, end - start + 1);
  // Days before the anchor cannot be measured; 0 when the anchor is on or before the start.
  st.skipped = std::max<long long>(0, st.anchor - start);
  // A challenge that ends before it starts has no days to share the goal
  // over; its targets stay 0 instead of dividing by nothing.
  long long writing = count_writing_days(days);
  if (st.work_days > 0) {
    // For example, a goal of 50,000 over 30 writing days gives a daily target of 1,667. After 12
    // writing days, the pace is 600,000/30 = 20,000.
    st.daily_goal = detail::div_round(goal, st.work_days);
    st.pace = detail::div_round(static_cast<Wide>(goal) * writing, st.work_days);
  }
  // Today is included in the days left.
  st.days_left = today > end ? 0 : end - today + 1;
  st.work_days_left = today > end ? 0 : cal.work_days(today, end);
  st.avg = writing > 0 ? frac(st.net, writing) : Fraction{};
  // The remainder is clamped at 0, so a met goal needs 0 a day. The figure is absent when no
  // writing days remain.
  if (st.work_days_left > 0) st.needed = frac(std::max<long long>(0, goal - st.net), st.work_days_left);
  // For example, an average of 18,000/12 over 30 writing days projects 540,000/12 = 45,000.
  st.projected = frac(st.avg.num * st.work_days, st.avg.den);
  for (const DayRecord& d : days) {
    if (d.net >= goal) {
      st.reached = d.date;
      break;
    }
  }
  if (st.avg.sign() > 0) {
    // goal / avg = goal * writing / net
    long long n = detail::div_ceil(static_cast<Wide>(goal) * st.avg.den, st.avg.num);
    st.finish = cal.nth_work_day(st.anchor, n);
  }
  for (const DayRecord& d : days) {
    if (!d.logged) continue;
    // Unlogged rows are skipped; the strict comparisons keep the earliest day on ties.
    if (!st.best || d.delta > st.best->delta) st.best = d;
    if (!st.low || d.delta < st.low->delta) st.low = d;
  }
  long long streak = 0;
  // Walks back from the latest row. Rest days, and a today that breaks no streak yet, are stepped
  // over instead of ending the count, so yesterday's streak survives an unwritten today.
  for (auto it = days.rbegin(); it != days.rend(); ++it) {
    if (streak_day(*it, streak_min)) {
      ++streak;
    } else if (it->rest || (it->date == today && streak == 0)) {
      continue;
    } else {
      break;
    }
  }
  st.streak = streak;
  st.streak_min = streak_min;
  for (const DayRecord& d : days) {
    // Totals cover only rows that carry the figure; both stay empty when no row has either.
    if (d.written) st.written_total = st.written_total.value_or(0) + *d.written;
    if (d.cut) st.cut_total = st.cut_total.value_or(0) + *d.cut;
  }
  // Once either total exists, the missing one reads 0 instead of absent.
  if (st.written_total && !st.cut_total) st.cut_total = 0;
  if (st.cut_total && !st.written_total) st.written_total = 0;
  return st;
}

long long milestone_step(long long goal) {
  // For example, 50,000 steps by 10,000, 12,000 by 5,000, 2,000 by 500, and any goal under 4 by 1.
  if (goal >= 30000) return 10000;
  if (goal >= 10000) return 5000;
  return std::max<long long>(1, goal / 4);
}

Outlook challenge_outlook(const std::vector<DayRecord>& days, const Json& chal, std::optional<Date> anchor,
                          const ChallengeStats& st, long long window) {
  (void)anchor;
  Outlook out;
  Date end = challenge_end(chal), today = TODAY();
  long long goal = challenge_goal(chal);
  detail::ChallengeCalendar cal(chal);

  size_t finished = days.size();
  // Inside the challenge dates, today's live row is left out of the window; all rows are used
  // again if that leaves none.
  if (finished > 0 && days.back().date == today && today >= challenge_start(chal) && today <= end) --finished;
  if (finished == 0) finished = days.size();

  std::optional<long long> last_net;
  Date after_last;
  if (finished > 0) {
    std::vector<size_t> pool;
    for (size_t i = 0; i < finished; ++i) {
      if (!days[i].rest) pool.push_back(i);
    }
    // If every finished row is a rest day, all finished rows form the pool.
    if (pool.empty()) {
      for (size_t i = 0; i < finished; ++i) pool.push_back(i);
    }
    // The window is clamped to between 1 and the pool size. The gain is measured from the net just
    // before the window's first row, or 0 at the first row. Rest rows inside the window add to the
    // gain but not to w. For example, 13,000 before and 20,000 at the last row with w = 7 gives
    // 1,000 a day.
    long long w = std::min<long long>(std::max<long long>(window, 1), static_cast<long long>(pool.size()));
    size_t first = pool[pool.size() - static_cast<size_t>(w)];
    long long before = first == 0 ? 0 : days[first - 1].net;
    last_net = days[finished - 1].net;
    after_last = days[finished - 1].date + 1;
    out.window = w;
    out.trail_avg = frac(*last_net - before, w);
    long long left = cal.work_days(after_last, end);
    // Last net plus the trailing average times the writing days left after the last finished row,
    // kept over w.
    out.trail_projected = frac(static_cast<Wide>(*last_net) * w + static_cast<Wide>(*last_net - before) * left, w);
    if (out.trail_avg->sign() > 0 && !st.reached) {
      // Writing days needed at the trailing pace, rounded up, counted from the day after the last
      // finished row.
      long long n = detail::div_ceil(static_cast<Wide>(std::max<long long>(0, goal - *last_net)) * w, *last_net - before);
      out.trail_finish = cal.nth_work_day(after_last, n);
    }
  }

  long long behind = st.pace - st.net;
  if (behind > 0 && st.work_days_left > 0 && !st.reached) {
    for (long long k : {3LL, 7LL, 14LL}) {
      // k is capped at the writing days left, and a cap that repeats an earlier plan is skipped:
      // with 5 days left there are plans for 3 and 5 only. The daily amount is the target plus the
      // shortfall spread over k, rounded up: behind by 2,000 over 3 days at 1,667 gives 2,334.
      k = std::min(k, st.work_days_left);
      bool exists = std::any_of(out.catchup.begin(), out.catchup.end(), [k](const CatchUpPlan& p) { return p.days == k; });
      if (exists) continue;
      out.catchup.push_back(CatchUpPlan{k, st.daily_goal + detail::div_ceil(behind, k), cal.nth_work_day(today, k)});
    }
  }

  long long step = milestone_step(goal);
  std::vector<long long> marks;
  // Marks sit at each step strictly below the goal, capped at kMaxMarks, and the goal is then
  // appended. For example, 25,000 gives 5,000 to 20,000, then 25,000.
  for (long long m = step; m < goal && static_cast<long long>(marks.size()) < kMaxMarks; m += step) marks.push_back(m);
  marks.push_back(goal);
  for (long long mark : marks) {
    Milestone ms;
    ms.at = mark;
    for (const DayRecord& d : days) {
      if (d.net >= mark) {
        ms.reached = d.date;
        break;
      }
    }
    // An estimate is given only for unreached marks, and only while the trailing pace is positive.
    if (!ms.reached && out.trail_avg && out.trail_avg->sign() > 0 && last_net) {
      long long n = detail::div_ceil(static_cast<Wide>(std::max<long long>(0, mark - *last_net)) * out.trail_avg->den,
                                     out.trail_avg->num);
      ms.eta = cal.nth_work_day(after_last, n);
    }
    out.milestones.push_back(ms);
  }
  return out;
}

std::optional<ChapterChanges> chapter_changes(const std::vector<ChapterRow>& rows, const History& hist,
                                              const std::optional<Json>& base_chapters) {
  std::string today = TODAY().iso();
  const Json* ref = nullptr;
  std::string ref_date;
  for (const Json& snap : hist) {
    std::string d = snapshot_date(snap);
    const Json* ch = detail::nonempty_chapters(snap);
    // Skips snapshots without chapters, with unparsable dates, or dated today or later. Dates are
    // compared as strings against today's ISO form, and the latest earlier snapshot wins.
    if (!ch || !parse_date(d) || d >= today) continue;
    if (!ref || d > ref_date) {
      ref = ch;
      ref_date = d;
    }
  }
  ChapterChanges changes;
  if (ref) {
    changes.date = parse_date(ref_date);
    changes.label = fmt_d(*changes.date) + " snapshot";
  } else if (base_chapters && base_chapters->is_object() && !base_chapters->empty()) {
    ref = &*base_chapters;
    changes.label = "baseline";
  } else {
    return std::nullopt;
  }
  // A file missing on one side counts as 0 there, and rows sharing a file are summed.
  std::map<std::string, std::pair<long long, long long>> counts;  // file -> (reference, now)
  for (auto& [file, words] : ref->items()) counts[file].first = detail::clamp_words(detail::int_value(words, 0));
  for (const ChapterRow& row : rows) counts[row.file].second = detail::clamp_words(counts[row.file].second + detail::clamp_words(row.words));
  for (auto& [file, c] : counts) {
    if (c.second != c.first) changes.items.emplace_back(file, c.second - c.first);
  }
  // The sort is stable, so equal magnitudes keep the map's file-name order. The magnitude is
  // widened before negating.
  std::stable_sort(changes.items.begin(), changes.items.end(), [](const auto& a, const auto& b) {
    auto size = [](long long v) { return v < 0 ? -static_cast<Wide>(v) : static_cast<Wide>(v); };
    return size(a.second) > size(b.second);
  });
  return changes;
}

std::vector<std::string> stale_counter_dates(const Json& chal, const History& hist) {
  std::string start = challenge_start(chal).iso(), today = TODAY().iso();
  std::string latest_before;
  for (const Json& snap : hist) {
    std::string d = snapshot_date(snap);
    if (parse_date(d) && d < start && d > latest_before) latest_before = d;
  }
  // The range begins at the latest snapshot before the start, or at the start when there is none.
  std::string first = latest_before.empty() ? start : latest_before;
  std::vector<std::string> out;
  // The stored baseline is checked only when no earlier snapshot exists and it is present and not
  // null.
  if (latest_before.empty() && chal.is_object() && chal.contains("baseline") && !chal["baseline"].is_null()) {
    if (!current_counter(chal)) out.push_back("baseline");
  }
  for (const Json& snap : hist) {
    std::string d = snapshot_date(snap);
    // Only parsable dates from the range start through today are checked.
    if (!parse_date(d) || d < first || d > today) continue;
    if (!current_counter(snap)) out.push_back(d);
  }
  return out;
}

std::optional<ActivityBaseline> anchor_baseline(const std::optional<Json>& chal, const History& hist) {
  if (!chal) return std::nullopt;
  std::optional<Baseline> b = resolve_baseline(*chal, hist);
  if (!b) return std::nullopt;
  ActivityBaseline out;
  out.first_day = baseline_anchor(*chal, hist);
  // A baseline without chapters gives a null Json.
  out.chapters = b->chapters ? *b->chapters : Json();
  return out;
}

namespace {

// Absent values become null, and fractions become doubles, so the JSON figures are not exact.
Json fraction_json(const std::optional<Fraction>& f) { return f ? Json(f->value()) : Json(); }
Json date_json(const std::optional<Date>& d) { return d ? Json(d->iso()) : Json(); }
template <typename T>
Json opt_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json();
}

}  // namespace

Json stats_to_json(const ChallengeStats& st) {
  Json j = Json::object();
  j["total_days"] = st.total_days;
  j["work_days"] = st.work_days;
  j["net"] = st.net;
  j["anchor"] = st.anchor.iso();
  j["challenge_days"] = st.challenge_days;
  j["skipped"] = st.skipped;
  j["daily_goal"] = st.daily_goal;
  j["pace"] = st.pace;
  j["days_left"] = st.days_left;
  j["work_days_left"] = st.work_days_left;
  j["avg"] = st.avg.value();
  j["needed"] = fraction_json(st.needed);
  j["projected"] = st.projected.value();
  j["reached"] = date_json(st.reached);
  j["finish"] = date_json(st.finish);
  j["best"] = st.best ? day_to_json(*st.best) : Json();
  j["low"] = st.low ? day_to_json(*st.low) : Json();
  j["streak"] = st.streak;
  j["streak_min"] = opt_json(st.streak_min);
  j["written_total"] = opt_json(st.written_total);
  j["cut_total"] = opt_json(st.cut_total);
  return j;
}

Json outlook_to_json(const Outlook& o) {
  Json j = Json::object();
  j["window"] = o.window;
  j["trail_avg"] = fraction_json(o.trail_avg);
  j["trail_finish"] = date_json(o.trail_finish);
  j["trail_projected"] = fraction_json(o.trail_projected);
  j["catchup"] = Json::array();
  for (const CatchUpPlan& p : o.catchup) {
    j["catchup"].push_back({{"days", p.days}, {"per_day", p.per_day}, {"back_on_pace", p.back_on_pace.iso()}});
  }
  j["milestones"] = Json::array();
  for (const Milestone& m : o.milestones) {
    j["milestones"].push_back({{"at", m.at}, {"reached", date_json(m.reached)}, {"eta", date_json(m.eta)}});
  }
  return j;
}

Json changes_to_json(const ChapterChanges& changes) {
  Json items = Json::array();
  // Each item is a two-element [file, change] array, in the sorted order.
  for (const auto& [file, change] : changes.items) items.push_back(Json::array({file, change}));
  return Json{{"label", changes.label}, {"items", items}};
}

}  // namespace tallyleaf
