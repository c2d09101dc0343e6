// The dashboard record, built in the order the interface reads it: the
// always-present fields, the chapter rows with their status, the summary,
// the challenge view (day records, statistics, outlook), the history, the
// alerts, the autosave state and the excluded rows.
#include "app/services/dashboard.h"

#include <algorithm>
#include <map>

#include "app/services/autosave.h"
#include "app/services/browse.h"
#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/challenge_stats.h"
#include "engine/data_files.h"
#include "engine/numbers.h"
#include "engine/shrink_alerts.h"

namespace tallyleaf::app {

namespace {

// Words a minute a reader gets through, for the reading time.
constexpr long long kReadingWpm = 230;

// The date is formatted with the given function (fmt_day or fmt_d). A missing date gives null.
Json opt_label(const std::optional<Date>& d, std::string (*fmt)(Date)) { return d ? Json(fmt(*d)) : Json(); }

// The ISO date beside a label that gives only the day and month.
Json opt_iso(const std::optional<Date>& d) { return d ? Json(d->iso()) : Json(); }

// A missing fraction gives null. A present one gives its rounded value.
Json rounded_or_null(const std::optional<Fraction>& f) { return f ? Json(f->rounded()) : Json(); }

// The best or lowest day is given as its label and change, or null when there is none.
Json day_label(const std::optional<DayRecord>& day) {
  if (!day) return nullptr;
  return Json{{"label", fmt_d(day->date)}, {"delta", day->delta}};
}

// The statistics' own streak minimum wins when it has one; otherwise the configured minimum is
// shown. finish_late is true only when a projected finish exists and falls after the end date.
Json stats_record(const ChallengeStats& st, const std::vector<DayRecord>& days, Date start, Date end,
                  long long streak_min) {
  Json j = Json::object();
  j["net"] = st.net;
  j["daily_goal"] = st.daily_goal;
  j["pace"] = st.pace;
  j["days_left"] = st.days_left;
  j["work_days_left"] = st.work_days_left;
  j["avg"] = st.avg.rounded();
  j["needed"] = rounded_or_null(st.needed);
  j["projected"] = st.projected.rounded();
  j["reached"] = opt_label(st.reached, fmt_day);
  j["reached_date"] = opt_iso(st.reached);
  j["finish"] = opt_label(st.finish, fmt_d);
  j["finish_date"] = opt_iso(st.finish);
  j["finish_late"] = st.finish.has_value() && *st.finish > end;
  j["best"] = day_label(st.best);
  j["low"] = day_label(st.low);
  j["streak"] = st.streak;
  j["streak_min"] = st.streak_min ? Json(*st.streak_min) : Json(streak_min);
  j["written_total"] = st.written_total ? Json(*st.written_total) : Json();
  j["cut_total"] = st.cut_total ? Json(*st.cut_total) : Json();
  j["started"] = !days.empty();
  // This is start minus today, so it turns zero on the first day and negative afterwards.
  j["starts_in"] = start - TODAY();
  return j;
}

Json outlook_record(const Outlook& o, const ChallengeStats& st, Date end) {
  Json j = Json::object();
  j["window"] = o.window;
  j["trail_avg"] = rounded_or_null(o.trail_avg);
  j["trail_projected"] = rounded_or_null(o.trail_projected);
  j["trail_finish"] = opt_label(o.trail_finish, fmt_d);
  j["trail_finish_date"] = opt_iso(o.trail_finish);
  j["trail_finish_late"] = o.trail_finish.has_value() && *o.trail_finish > end;
  Json plans = Json::array();
  for (const CatchUpPlan& p : o.catchup) {
    plans.push_back(Json{{"days", p.days},
                         {"per_day", p.per_day},
                         {"back_on_pace", fmt_d(p.back_on_pace)},
                         {"back_on_pace_date", p.back_on_pace.iso()}});
  }
  j["catchup"] = plans;
  // behind is pace minus net, floored at 0. For example, pace 12000 and net 10500 give 1500; a
  // writer ahead of pace gets 0.
  j["behind"] = std::max(0LL, st.pace - st.net);
  Json marks = Json::array();
  for (const Milestone& m : o.milestones) {
    marks.push_back(Json{{"at", m.at},
                         {"reached", opt_label(m.reached, fmt_d)},
                         {"reached_date", opt_iso(m.reached)},
                         {"eta", opt_label(m.eta, fmt_d)},
                         {"eta_date", opt_iso(m.eta)}});
  }
  j["milestones"] = marks;
  return j;
}

// A day whose tracked flag is unknown is reported as false.
Json day_entry(const DayRecord& d, const detail::ChallengeCalendar& cal, Date anchor, Date end) {
  Json j = Json::object();
  j["n"] = d.n;
  j["date"] = d.date.iso();
  j["label"] = fmt_day(d.date);
  j["delta"] = d.delta;
  j["net"] = d.net;
  j["logged"] = d.logged;
  j["gap"] = d.gap;
  j["written"] = d.written ? Json(*d.written) : Json();
  j["cut"] = d.cut ? Json(*d.cut) : Json();
  j["tracked"] = d.tracked.value_or(false);
  j["pace"] = cal.pace_at(anchor, d.date);
  j["rest"] = d.rest;
  j["manual"] = d.manual;
  // today is true only while the challenge has not ended, so no row is marked once today is past
  // the end.
  j["today"] = d.date == TODAY() && TODAY() <= end;
  return j;
}

// Non-string items are dropped, and anything other than an array gives an empty list.
Json sorted_strings(const Json& list) {
  std::vector<std::string> items;
  if (list.is_array()) {
    for (const Json& v : list) {
      if (v.is_string()) items.push_back(v.get<std::string>());
    }
  }
  std::sort(items.begin(), items.end());
  return Json(items);
}

// The keys pass through std::map, so they are inserted in ascending order. A non-object gives an
// empty object.
Json sorted_object(const Json& map) {
  Json out = Json::object();
  if (!map.is_object()) return out;
  std::map<std::string, Json> sorted;
  for (const auto& [key, value] : map.items()) sorted.emplace(key, value);
  for (const auto& [key, value] : sorted) out[key] = value;
  return out;
}

Json live_map(const std::vector<ChapterRow>& rows) {
  Json live = Json::object();
  for (const ChapterRow& row : rows) {
    // Rows sharing a name are summed, so no word is lost.
    live[row.file] = live.contains(row.file) ? live[row.file].get<long long>() + row.words : row.words;
  }
  return live;
}

// The per-day written and cut figures from the stored history (never the
// view with exclusions), the folder's activity log (a project without a
// folder has none) and the live counts.
ActivityByDay activity_of(const ProjectContext& ctx) {
  // The baseline passed is the challenge's anchor baseline against the history with exclusions
  // applied.
  return activity_by_day(ctx.dir, ctx.stored_history(), ctx.excluded, live_map(ctx.rows), activity_rules(ctx.cfg),
                         ctx.day, anchor_baseline(ctx.chal, ctx.hist));
}

Json history_list(const History& hist) {
  std::vector<const Snapshot*> sorted;
  for (const Snapshot& s : hist) sorted.push_back(&s);
  // The sort is stable, so snapshots on the same date keep their stored order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Snapshot* a, const Snapshot* b) { return snapshot_date(*a) < snapshot_date(*b); });
  Json list = Json::array();
  std::optional<long long> previous;
  for (const Snapshot* s : sorted) {
    long long total = snapshot_total(*s);
    Json e = Json::object();
    e["date"] = snapshot_date(*s);
    e["total"] = total;
    // The delta is taken from the previous entry in date order; the first entry's is null. Totals
    // 1000 then 1300 give null, then 300.
    e["delta"] = previous ? Json(total - *previous) : Json();
    e["counter"] = s->contains("counter") ? (*s)["counter"] : Json();
    e["source"] = s->contains("source") ? (*s)["source"] : Json();
    // edited is true only for a boolean true. A missing field or any other type reads as false.
    e["edited"] = s->contains("edited") && (*s)["edited"].is_boolean() && (*s)["edited"].get<bool>();
    list.push_back(std::move(e));
    previous = total;
  }
  return list;
}

Json snapshot_today(const History& hist, Date day) {
  const std::string today = day.iso();
  for (const Snapshot& s : hist) {
    // The first snapshot stored under today's ISO date wins. Any of its missing fields become
    // null.
    if (snapshot_date(s) != today) continue;
    auto field = [&](const char* key) { return s.contains(key) ? s[key] : Json(); };
    return Json{{"saved", true}, {"total", field("total")}, {"source", field("source")}, {"saved_at", field("saved_at")}};
  }
  return Json{{"saved", false}, {"total", nullptr}, {"source", nullptr}, {"saved_at", nullptr}};
}

}  // namespace

// Every code other than "short" and "long", unknown ones included, reads "in range".
std::string status_label(const std::string& code) {
  if (code == "short") return "short";
  if (code == "long") return "long";
  return "in range";
}

Json summary_record(const std::vector<ChapterRow>& rows, const Json& cfg) {
  // Returning null for no rows also keeps the median indexing and sorted.front()/back() below
  // valid.
  if (rows.empty()) return nullptr;
  const long long n = static_cast<long long>(rows.size());
  const long long min = json_int(cfg, "min", 7500);
  const long long max = json_int(cfg, "max", 10000);
  const long long planned = json_int(cfg, "chapters", 33);
  long long total = 0, ignored = 0, deficit = 0, excess = 0;
  long long counts_short = 0, counts_ok = 0, counts_long = 0;
  std::vector<long long> words;
  Json warnings = Json::array();
  for (const ChapterRow& row : rows) {
    total = add_words(total, row.words);
    ignored = add_words(ignored, row.ignored);
    words.push_back(row.words);
    const std::string st = status(row.words, cfg);
    if (st == "short") {
      ++counts_short;
      // The deficit adds min minus words for each short chapter, and the excess adds words minus
      // max for each long one.
      deficit = add_words(deficit, min - row.words);
    } else if (st == "long") {
      ++counts_long;
      excess = add_words(excess, row.words - max);
    } else {
      ++counts_ok;
    }
    for (const std::string& w : row.warnings) warnings.push_back(Json{{"file", row.file}, {"text", w}});
  }
  std::vector<long long> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  // An odd count takes the middle value. An even count divides the sum of the two middle values by
  // 2; the sum is held in WideInt so two large counts cannot overflow. Middle values 4000 and 5000
  // give 4500.
  const long long median = n % 2 ? sorted[n / 2] : round_half_even_wide(WideInt(sorted[n / 2 - 1]) + sorted[n / 2], 2);
  // With the defaults, the targets are 33 times 7500 = 247500 and 33 times 10000 = 330000, so mid
  // is 288750.
  const WideInt lo = WideInt(planned) * min;
  const WideInt hi = WideInt(planned) * max;
  const WideInt mid = (lo + hi) / 2;
  // Chapters still to write are planned minus counted, floored at 0. For example, total 60000 over
  // n 10 with 33 planned gives missing 23 and a numerator of 60000 times 33. Dividing that by n
  // projects 198000; with n at or above planned, the projection is the total.
  const long long missing = std::max(0LL, planned - n);
  // The projected length, exactly: total + missing * total / n.
  const WideInt projected_num = WideInt(total) * (n + missing);

  // Groups are made for positive word counts shared by at least two rows, in the order of each
  // count's first row. Zero-word rows never form a group.
  Json dupes = Json::array();
  std::map<long long, size_t> group_of;
  std::map<long long, long long> rows_with;
  for (long long w : words) ++rows_with[w];
  for (const ChapterRow& row : rows) {
    if (row.words <= 0 || rows_with[row.words] < 2) continue;
    auto [it, fresh] = group_of.emplace(row.words, dupes.size());
    if (fresh) dupes.push_back(Json{{"words", row.words}, {"files", Json::array()}});
    dupes[it->second]["files"].push_back(row.file);
  }

  Json s = Json::object();
  s["total"] = total;
  s["chapters"] = n;
  s["avg"] = round_half_even(total, n);
  s["median"] = median;
  s["longest"] = sorted.back();
  s["shortest"] = sorted.front();
  s["ignored"] = ignored;
  s["counts"] = Json{{"short", counts_short}, {"ok", counts_ok}, {"long", counts_long}};
  s["deficit"] = deficit;
  s["excess"] = excess;
  s["target_lo"] = static_cast<long long>(lo);
  s["target_hi"] = static_cast<long long>(hi);
  s["target_mid"] = static_cast<long long>(mid);
  // A zero mid (0 planned chapters, or min and max both 0) gives progress 0 instead of dividing by
  // zero.
  s["progress"] = mid == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(mid);
  s["to_low"] = static_cast<long long>(std::max<WideInt>(0, lo - total));
  s["to_high"] = static_cast<long long>(std::max<WideInt>(0, hi - total));
  s["projected"] = round_half_even_wide(projected_num, n);
  // Ten times the total, divided by words per hour and then divided by 10, keeps one decimal. A
  // total of 138000 gives 1380000 / 13800 = 100, which is 10.0 hours.
  s["reading_hours"] = static_cast<double>(round_half_even_wide(WideInt(total) * 10, kReadingWpm * 60)) / 10.0;
  // Pages are counted from the projected length, since the numerator over n times the words per
  // page equals projected over words per page. A projection of 198000 gives 792 manuscript pages.
  s["pages"] = Json{{"manuscript", round_half_even_wide(projected_num, WideInt(n) * 250)},
                    {"trade", round_half_even_wide(projected_num, WideInt(n) * 325)},
                    {"mass", round_half_even_wide(projected_num, WideInt(n) * 400)}};
  s["duplicates"] = dupes;
  s["warnings"] = warnings;
  return s;
}

Json daily_record(const ProjectContext& ctx) {
  Json d = Json::object();
  // Without a challenge, only the configured flag and the default challenge are answered.
  if (!ctx.chal) {
    d["configured"] = false;
    d["defaults"] = default_challenge();
    return d;
  }
  const Json& chal = *ctx.chal;
  const Date start = challenge_start(chal), end = challenge_end(chal);
  d["configured"] = true;
  d["name"] = json_string(chal, "name", "");
  d["start"] = start.iso();
  d["end"] = end.iso();
  d["goal"] = challenge_goal(chal);
  const ActivityByDay activity = activity_of(ctx);
  std::optional<Baseline> baseline = resolve_baseline(chal, ctx.hist);
  // Without a baseline, the answer stops after the dates and goal, with none of the day or
  // statistics fields.
  if (!baseline) {
    d["error"] = "No baseline yet. Open Challenge Setup to set one.";
    return d;
  }
  long long live = 0;
  // Both each row's count and the running sum pass through clamp_words.
  for (const ChapterRow& row : ctx.rows) live = detail::clamp_words(live + detail::clamp_words(row.words));
  const Date anchor = baseline_anchor(chal, ctx.hist);
  const std::vector<DayRecord> days = build_days(chal, ctx.hist, live, baseline->words, anchor, &activity);
  const long long streak_min = json_int(ctx.cfg, "streak_min", 250);
  const ChallengeStats st = challenge_stats(days, chal, anchor, streak_min);
  const detail::ChallengeCalendar cal(chal);

  d["baseline"] = baseline->words;
  d["source"] = baseline->source;
  d["total_days"] = st.total_days;
  d["challenge_days"] = st.challenge_days;
  d["skipped_days"] = st.skipped;
  d["anchor"] = anchor.iso();
  d["anchor_label"] = fmt_d(anchor);
  Json stale = Json::array();
  Json stale_dates = Json::array();
  for (const std::string& s : stale_counter_dates(chal, ctx.hist)) {
    std::optional<Date> day = parse_date(s);
    // A stored date that does not parse is shown as its raw string. stale_dates always keeps the
    // raw strings.
    stale.push_back(day ? fmt_d(*day) : s);
    stale_dates.push_back(s);
  }
  d["stale"] = stale;
  d["stale_dates"] = stale_dates;
  Json entries = Json::array();
  for (const DayRecord& day : days) entries.push_back(day_entry(day, cal, anchor, end));
  d["days"] = entries;
  d["work_days"] = st.work_days;
  d["rest_weekdays"] = chal.contains("rest_weekdays") ? chal["rest_weekdays"] : Json::array();
  d["days_off"] = sorted_strings(chal.contains("days_off") ? chal["days_off"] : Json());
  Json rest_dates = Json::array();
  // Rest dates cover total_days starting from the anchor, not from the start date.
  for (long i = 0; i < st.total_days; ++i) {
    if (is_rest(anchor + i, chal)) rest_dates.push_back((anchor + i).iso());
  }
  d["rest_dates"] = rest_dates;
  d["manual"] = sorted_object(chal.contains("manual") ? chal["manual"] : Json());
  d["today_rest"] = is_rest(ctx.day, chal);
  d["stats"] = stats_record(st, days, start, end, streak_min);
  std::optional<ChapterChanges> changes;
  // Chapter changes and the outlook are worked out only once there are day records; with none,
  // both are null.
  if (!days.empty()) changes = chapter_changes(ctx.rows, ctx.hist, baseline->chapters);
  if (changes) {
    Json items = Json::array();
    for (const auto& [file, change] : changes->items) items.push_back(Json::array({file, change}));
    d["changes"] = Json{{"label", changes->label}, {"label_date", opt_iso(changes->date)}, {"items", items}};
  } else {
    d["changes"] = nullptr;
  }
  d["outlook"] = days.empty() ? Json() : outlook_record(challenge_outlook(days, chal, anchor, st), st, end);
  d["start_label"] = fmt_d(start);
  d["end_label"] = fmt_d(end);
  return d;
}

Json get_data() {
  // The service lock is held for the whole build, so every part of the record comes from the same
  // project state.
  ServiceLock lock(service_lock());
  ProjectContext ctx = project_context();
  Json data = Json::object();
  data["app"] = APP_NAME;
  data["settings"] = ctx.cfg;
  data["recent"] = ctx.cfg.contains("recent") && ctx.cfg["recent"].is_array() ? ctx.cfg["recent"] : Json::array();
  data["today"] = ctx.day.iso();
  // The demo is the one project without a folder.
  data["demo"] = ctx.open && !ctx.dir;
  data["open"] = ctx.open;
  // A closed project answers only the fields above.
  if (!ctx.open) return data;

  data["name"] = ctx.name;
  data["dir"] = ctx.dir ? Json(ctx.dir->string()) : Json();
  Json rows = Json::array();
  long long n = 0;
  for (const ChapterRow& row : ctx.rows) {
    Json r = row_to_json(row);
    // The demo's rows carry no exclusion flag: a project without a folder answers them without it.
    if (!ctx.dir) r.erase("excluded");
    // Rows are numbered from 1 in chapter order.
    r["n"] = ++n;
    r["status"] = status(row.words, ctx.cfg);
    rows.push_back(std::move(r));
  }
  data["rows"] = rows;
  data["summary"] = summary_record(ctx.rows, ctx.cfg);
  data["daily"] = daily_record(ctx);
  // The demo has no folder, so its skipped list is always empty.
  Json skipped = ctx.dir ? skipped_records(skipped_files(*ctx.dir, json_string(ctx.cfg, "pattern", "chap*.md")))
                         : Json::array();
  data["skipped"] = skipped;
  data["history"] = history_list(ctx.hist);
  Json alerts = Json::array();
  for (const ShrinkAlert& a : shrink_alerts(ctx.rows, ctx.hist)) alerts.push_back(to_json(a));
  data["alerts"] = alerts;
  data["autosave"] = autosave_status(ctx.cfg);
  Json excluded = Json::array();
  for (const ChapterRow& row : ctx.excluded_rows) {
    Json r = row_to_json(row);
    // Excluded rows are always flagged, even in the demo where counted rows lose the flag.
    r["excluded"] = true;
    excluded.push_back(std::move(r));
  }
  data["excluded"] = excluded;
  data["snapshot_today"] = snapshot_today(ctx.hist, ctx.day);
  return data;
}

}  // namespace tallyleaf::app
