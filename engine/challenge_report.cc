// The challenge report: challenge_report gathers the figures, print_challenge
// prints the head, the table and the figure lines in their fixed order.
// Helpers for the bars and the plural endings come first.
#include "engine/challenge_report.h"

#include <algorithm>

#include "engine/data_files.h"
#include "engine/numbers.h"

namespace tallyleaf {

namespace {

using detail::Wide;

// "s" unless the count is exactly 1.
const char* plural(long long n) { return n == 1 ? "" : "s"; }

// The 30-cell progress bar "[###---]" of a share num/den (clamped to 0..1).
std::string progress_bar(Wide num, Wide den, long long width = 30) {
  // A share at or above 1 fills every cell, and a share or denominator of 0 or less leaves every
  // cell empty. Otherwise the filled count is num*width/den, rounded: 12,000 of 50,000 gives
  // 360,000/50,000 = 7.2, so 7 of 30 cells.
  long long filled = 0;
  if (den > 0 && num > 0) filled = num >= den ? width : detail::div_round(num * width, den);
  return bar_cells(filled, width);
}

// A share num/den as a percentage with one decimal, halves to even ("45.3").
std::string percent_text(Wide num, Wide den) {
  // Works in tenths of a percent: 22,650 of 50,000 gives 22,650,000/50,000 = 453 tenths, printed
  // as "45.3". The sign is split off first so the whole part and the decimal digit are both taken
  // from the magnitude.
  long long tenths = detail::div_round(num * 1000, den);
  std::string sign = tenths < 0 ? "-" : "";
  Wide t = tenths < 0 ? -static_cast<Wide>(tenths) : static_cast<Wide>(tenths);
  return sign + std::to_string(static_cast<long long>(t / 10)) + "." + std::to_string(static_cast<int>(t % 10));
}

// Drops trailing spaces, so a table row with a padded bar and no notes does not end in blanks.
std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A figure line: the label padded so that every colon lines up.
void figure(std::ostream& out, const std::string& label, const std::string& text) {
  // Labels longer than 17 code points would push their colon out of line with the others.
  out << pad_right(label, 17) << ": " << text << '\n';
}

}  // namespace

// Only prints; every figure arrives already worked out in `st`, `changes` and `days`, apart from
// the outlook, which is derived here. It stops after the head when the end precedes the start, and
// after the goal lines when there are no day records yet.
void print_challenge(const Json& chal, const std::vector<DayRecord>& days, const ChallengeStats& st,
                     long long baseline, const std::string& source, const std::optional<ChapterChanges>& changes,
                     Date anchor, std::ostream& out) {
  Date start = challenge_start(chal), end = challenge_end(chal), today = TODAY();
  long long goal = challenge_goal(chal);
  std::string name = json_string(chal, "name", "November Challenge");

  out << '\n';
  out << "=== " << name << ' ' << std::to_string(start.year()) << ": Daily Word Count ===\n";
  // Checked before the goal line, since no challenge days or targets exist for such a range.
  if (end < start) {
    // Stored from options as given; there is no challenge day to report on.
    out << "The end date (" << fmt_d(end) << ' ' << std::to_string(end.year()) << ") is before the start date (" << fmt_d(start)
        << ' ' << std::to_string(start.year()) << "), so there is nothing to count. Set the challenge up again with an end on or after the start.\n";
    out << '\n';
    return;
  }
  out << "Goal: " << with_commas(goal) << " net new words   " << fmt_d(start) << " - " << fmt_d(end) << " ("
      << with_commas(st.challenge_days) << " days)   Baseline: " << with_commas(baseline) << " (" << source << ")\n";
  // Non-zero only when the anchor falls after the start day.
  if (st.skipped != 0) {
    out << "Counting from " << fmt_d(anchor) << ", when the baseline was taken: the " << with_commas(st.skipped)
        << " earlier day" << plural(st.skipped) << " can't be measured. Pace and the daily target use "
        << with_commas(st.total_days) << " days (" << fmt_d(anchor) << " - " << fmt_d(end) << ").\n";
  }
  if (days.empty()) {
    // The number of days from today to the start; plural() turns a value of exactly 1 into "day".
    long long until = start - today;
    out << '\n';
    out << "The challenge starts " << fmt_day(start) << " (" << with_commas(until) << " day" << plural(until)
        << " from now).\n";
    // The snapshot of the day before the start is the one named as the starting line.
    out << "Tip: save a snapshot on " << fmt_d(start - 1) << "; that total becomes your starting line.\n";
    out << '\n';
    return;
  }

  // Words per bar cell, a tenth of the daily target and at least 1, so the bar division below
  // never divides by 0. For example, a daily target of 1,667 gives 166.7, rounded to 167 words a
  // cell.
  long long per = std::max<long long>(1, detail::div_round(st.daily_goal, 10));
  const std::string rule(88, '-');
  out << '\n';
  out << pad_left("Day", 3) << "  " << pad_right("Date", 10) << "  " << pad_left("Net words", 9) << "  "
      << pad_left("Running", 8) << "  " << pad_left("Pace target", 11) << "  " << pad_left("vs pace", 8) << "  "
      << "Daily\n";
  out << rule << '\n';
  // Built once for the table; pace_at gives the net expected by each row's date, counted from the
  // anchor.
  const detail::ChallengeCalendar cal(chal);
  for (const DayRecord& d : days) {
    long long pace = cal.pace_at(st.anchor, d.date);
    // The bar uses the magnitude of the change: -500 at 167 a cell draws 3 '<'. Bars are capped at
    // 20 cells to fit their column.
    Wide size = d.delta < 0 ? -static_cast<Wide>(d.delta) : static_cast<Wide>(d.delta);
    long long len = std::min<long long>(20, detail::div_round(size, per));
    std::string bar(static_cast<size_t>(len), d.delta >= 0 ? '#' : '<');
    std::vector<std::string> notes;
    if (d.date == today) notes.push_back("today (live)");
    if (!d.logged) notes.push_back("no snapshot");
    // The gap counts the unlogged days folded into this row's change.
    if (d.gap != 0) notes.push_back("incl. " + with_commas(d.gap) + " unlogged day" + (d.gap > 1 ? "s" : ""));
    std::string joined;
    for (size_t i = 0; i < notes.size(); ++i) joined += (i ? "; " : "") + notes[i];
    std::string line = pad_left(std::to_string(d.n), 3) + "  " + pad_right(fmt_day(d.date), 10) + "  " +
                       pad_left(sgn(d.delta), 9) + "  " + pad_left(with_commas(d.net), 8) + "  " +
                       pad_left(with_commas(pace), 11) + "  " + pad_left(sgn(d.net - pace), 8) + "  " +
                       pad_right(bar, 20) + "  " + joined;
    out << rtrim(line) << '\n';
  }
  out << rule << '\n';
  out << "  # = ~" << with_commas(per) << " words written    < = net words removed\n";

  // The early return above guarantees at least one row here.
  const DayRecord& last = days.back();
  bool last_is_today = last.date == today;
  bool over = today > end;
  out << '\n';
  if (last_is_today) {
    std::string also;
    // The written and cut figures appear only when the day has a written figure; a missing cut is
    // shown as 0.
    if (last.written) also = "; wrote " + with_commas(*last.written) + ", cut " + with_commas(last.cut.value_or(0));
    figure(out, "Today so far", sgn(last.delta) + " words   (daily target " + with_commas(st.daily_goal) + also + ")");
  }
  figure(out, "Net total", with_commas(st.net) + " of " + with_commas(goal));
  {
    // A goal below 1 (possible from options) is met by any net of 0 or more.
    Wide num = std::max<long long>(0, st.net), den = goal;
    // Both set to 1 give a full bar and "100.0%". This also keeps percent_text from dividing by a
    // goal of 0 or less.
    if (goal < 1) num = den = 1;
    figure(out, "Progress", progress_bar(num, den) + " " + pad_left(percent_text(num, den), 5) + "%");
  }
  // The magnitude is printed and the wording picks the side, so exactly on pace reads as "0 words
  // ahead".
  long long diff = st.net - st.pace;
  figure(out, "Pace check",
         with_commas(diff < 0 ? -diff : diff) + (st.net < st.pace ? " words behind pace (" : " words ahead of pace (") +
             with_commas(st.pace) + " expected by end of " + fmt_d(last.date) + ")");
  // days_left is 0 only once today is past the end. That leaves the third branch for a finished
  // challenge whose goal was never reached.
  if (st.reached) {
    figure(out, "Goal reached", fmt_day(*st.reached) + " - congratulations!");
  } else if (st.days_left != 0) {
    figure(out, "Days left", with_commas(st.days_left) + " (including today)");
    // needed is empty when no writing days remain between today and the end.
    if (st.needed) {
      figure(out, "Needed per day", with_commas(st.needed->rounded()) + " words to finish on time");
    } else {
      figure(out, "Needed per day", "no writing days are left before the end");
    }
  } else if (over) {
    figure(out, "Final result", with_commas(goal - st.net) + " words short of the goal");
  }
  // The day count printed is every row, including rest days, while the average is net per writing
  // day.
  figure(out, "Average so far",
         sgn(st.avg.rounded()) + " words/day over " + with_commas(static_cast<long long>(days.size())) + " day(s)");
  // Projections are dropped once the goal is reached or the challenge is over.
  if (!st.reached && !over) {
    if (st.finish) {
      figure(out, "Projected finish",
             fmt_d(*st.finish) + (*st.finish > end ? " (after the deadline)" : " (on time)") + " at your average pace");
      figure(out, "Projected total", with_commas(st.projected.rounded()) + " net words by " + fmt_d(end));
    } else {
      figure(out, "Projected finish", "none yet - average is not positive");
    }
  }
  if (st.best) {
    figure(out, "Best day", fmt_d(st.best->date) + " (" + sgn(st.best->delta) + ")");
    // best and low are filled together from the same logged days, so low is present whenever best
    // is.
    figure(out, "Lowest day", fmt_d(st.low->date) + " (" + sgn(st.low->delta) + ")");
  }
  Outlook outlook = challenge_outlook(days, chal, st.anchor, st);
  if (outlook.trail_avg && !st.reached && !over) {
    std::string tail;
    if (outlook.trail_finish) {
      tail = ", finishing " + fmt_d(*outlook.trail_finish) + (*outlook.trail_finish > end ? " (after the deadline)" : "");
    }
    figure(out, "Last " + std::to_string(outlook.window) + " days",
           sgn(outlook.trail_avg->rounded()) + " words/day" + tail);
  }
  // At most two plans are shown, in the order built: 3, 7, then 14 writing days.
  for (size_t i = 0; i < outlook.catchup.size() && i < 2; ++i) {
    const CatchUpPlan& p = outlook.catchup[i];
    figure(out, "Catch-up plan",
           "write " + with_commas(p.per_day) + "/day for " + with_commas(p.days) + " day" + plural(p.days) +
               " to be back on pace by " + fmt_d(p.back_on_pace));
  }
  if (!over) {
    // Milestones run upward and end at the goal; only the first unreached one is printed.
    for (const Milestone& m : outlook.milestones) {
      if (m.reached) continue;
      std::string eta = m.eta ? ", about " + fmt_d(*m.eta) + " at your recent pace" : "";
      figure(out, "Next milestone", with_commas(m.at) + " net words (" + with_commas(m.at - st.net) + " to go" + eta + ")");
      break;
    }
  }
  std::string rule_text;
  // A minimum of 0 gets no rule text, like having no minimum at all.
  if (st.streak_min && *st.streak_min != 0) rule_text = " (days with " + with_commas(*st.streak_min) + "+ words written)";
  figure(out, "Writing streak", with_commas(st.streak) + " day" + plural(st.streak) + " in a row" + rule_text);
  // Chapter changes appear only when the last row is today's live row.
  if (changes && last_is_today) {
    out << '\n';
    if (changes->items.empty()) {
      out << "No chapter changes since the " << changes->label << ".\n";
    } else {
      out << "Changes by chapter (vs. " << changes->label << "):\n";
      // Only the six largest changes are listed; the rest are counted and their changes summed on
      // one line.
      size_t shown = std::min<size_t>(6, changes->items.size());
      size_t width = 0;
      // Width is measured in code points, so names with multi-byte characters still line up.
      for (size_t i = 0; i < shown; ++i) width = std::max(width, codepoint_length(changes->items[i].first));
      for (size_t i = 0; i < shown; ++i) {
        out << "  " << pad_right(changes->items[i].first, width) << "  " << pad_left(sgn(changes->items[i].second), 8)
            << '\n';
      }
      if (changes->items.size() > shown) {
        long long rest = 0;
        for (size_t i = shown; i < changes->items.size(); ++i) rest += changes->items[i].second;
        out << "  ...and " << with_commas(static_cast<long long>(changes->items.size() - shown)) << " more ("
            << sgn(rest) << " combined)\n";
      }
    }
  }
  out << '\n';
}

// The baseline must resolve before anything else is built. The anchor feeds both build_days and
// challenge_stats, and the stats are computed from the built days.
bool challenge_report(const Json& chal, const std::vector<ChapterRow>& rows, const History& hist,
                      const ActivityByDay* activity, std::optional<long long> streak_min, std::ostream& out) {
  long long live = 0;
  // The live total is the sum of the counted chapters, with each row and each running sum passed
  // through clamp_words.
  for (const ChapterRow& row : rows) live = detail::clamp_words(live + detail::clamp_words(row.words));
  std::optional<Baseline> baseline = resolve_baseline(chal, hist);
  if (!baseline) {
    out << "\nNo baseline yet. Run the challenge setup (or pass --baseline N).\n\n";
    return false;
  }
  std::vector<std::string> stale = stale_counter_dates(chal, hist);
  if (!stale.empty()) {
    std::string labels;
    // At most four dates are listed, then ", ...". Entries that parse as dates are shown short,
    // and others such as "baseline" are shown as they are.
    for (size_t i = 0; i < stale.size() && i < 4; ++i) {
      if (i) labels += ", ";
      std::optional<Date> d = parse_date(stale[i]);
      labels += d ? fmt_d(*d) : stale[i];
    }
    if (stale.size() > 4) labels += ", ...";
    out << "\n  ! Saved totals (" << labels
        << ") were counted before editorial notes were excluded, so comparisons that touch them may show a one-time "
           "drop.\n";
    out << "    Save a fresh snapshot (or redo the challenge setup) to reset.\n";
  }
  Date anchor = baseline_anchor(chal, hist);
  std::vector<DayRecord> days = build_days(chal, hist, live, baseline->words, anchor, activity);
  ChallengeStats st = challenge_stats(days, chal, anchor, streak_min);
  std::optional<ChapterChanges> changes;
  // Skipped without days, since print_challenge returns before the chapter section in that case.
  if (!days.empty()) changes = chapter_changes(rows, hist, baseline->chapters);
  print_challenge(chal, days, st, baseline->words, baseline->source, changes, anchor, out);
  return true;
}

}  // namespace tallyleaf
