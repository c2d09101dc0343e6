// Daily records and dashboard records built by hand for the tests of the
// share text, the report document and the archive: the demo project's
// challenge on its day 11, worked out from the demo's table of daily changes,
// and a builder for records of any shape.
#ifndef TALLYLEAF_TESTS_APP_CHALLENGE_RECORDS_H_
#define TALLYLEAF_TESTS_APP_CHALLENGE_RECORDS_H_

#include <optional>
#include <string>
#include <vector>

#include "engine/json_io.h"

namespace tallyleaf::testing {

// One day of a daily record with the fields the dashboard gives it.
struct DaySpec {
  std::string date;                     // "YYYY-MM-DD"
  std::string label;                    // "Sun Nov 1"
  long long delta = 0;                  // the day's change
  long long net = 0;                    // the running net
  long long pace = 0;                   // the pace target at its end
  bool logged = true;                   // has a reading
  std::optional<long long> written;     // words written, if known
  std::optional<long long> cut;         // words cut, if known
  bool rest = false;                    // a day off
  long long manual = 0;                 // words logged by hand
  bool today = false;                   // the current day
};

inline Json day_record(long long n, const DaySpec& d) {
  Json day = Json::object();
  day["n"] = n;
  day["date"] = d.date;
  day["label"] = d.label;
  day["delta"] = d.delta;
  day["net"] = d.net;
  day["logged"] = d.logged;
  day["gap"] = 0;
  day["written"] = d.written ? Json(*d.written) : Json(nullptr);
  day["cut"] = d.cut ? Json(*d.cut) : Json(nullptr);
  day["tracked"] = false;
  day["pace"] = d.pace;
  day["rest"] = d.rest;
  day["manual"] = d.manual;
  day["today"] = d.today;
  return day;
}

inline Json day_list(const std::vector<DaySpec>& specs) {
  Json days = Json::array();
  for (size_t i = 0; i < specs.size(); ++i) days.push_back(day_record(static_cast<long long>(i) + 1, specs[i]));
  return days;
}

// The demo's challenge on 2026-11-11: November 1 to 30, goal 50,000, starting
// line 183,509 from the October 31 snapshot, no snapshot on November 6, and
// day 11 live at 198,521 (Kin +1,420, The Barber's Chair +310, Piano -527).
inline Json demo_daily() {
  const std::vector<DaySpec> specs = {
      {"2026-11-01", "Sun Nov 1", 2134, 2134, 1667, true, 2134, 0},
      {"2026-11-02", "Mon Nov 2", 1850, 3984, 3333, true, 1850, 0},
      {"2026-11-03", "Tue Nov 3", 2410, 6394, 5000, true, 2410, 0},
      {"2026-11-04", "Wed Nov 4", 1620, 8014, 6667, true, 1620, 0},
      {"2026-11-05", "Thu Nov 5", -380, 7634, 8333, true, 0, 380},
      {"2026-11-06", "Fri Nov 6", 0, 7634, 10000, false, std::nullopt, std::nullopt},
      {"2026-11-07", "Sat Nov 7", 3105, 10739, 11667, true, 3105, 0},
      {"2026-11-08", "Sun Nov 8", 1502, 12241, 13333, true, 1502, 0},
      {"2026-11-09", "Mon Nov 9", -412, 11829, 15000, true, 0, 412},
      {"2026-11-10", "Tue Nov 10", 1980, 13809, 16667, true, 1980, 0},
      {"2026-11-11", "Wed Nov 11", 1203, 15012, 18333, true, 1730, 527, false, 0, true},
  };
  Json stats = Json::object();
  stats["net"] = 15012;
  stats["daily_goal"] = 1667;
  stats["pace"] = 18333;
  stats["days_left"] = 20;
  stats["work_days_left"] = 20;
  stats["avg"] = 1365;
  stats["needed"] = 1749;
  stats["projected"] = 40942;
  stats["reached"] = nullptr;
  stats["finish"] = "Dec 7";
  stats["finish_late"] = true;
  stats["best"] = Json{{"label", "Nov 7"}, {"delta", 3105}};
  stats["low"] = Json{{"label", "Nov 9"}, {"delta", -412}};
  stats["streak"] = 2;
  stats["streak_min"] = 250;
  stats["written_total"] = 16331;
  stats["cut_total"] = 1319;
  stats["started"] = true;
  stats["starts_in"] = -10;

  Json daily = Json::object();
  daily["configured"] = true;
  daily["name"] = "November Challenge";
  daily["start"] = "2026-11-01";
  daily["end"] = "2026-11-30";
  daily["goal"] = 50000;
  daily["baseline"] = 183509;
  daily["source"] = "snapshot Oct 31";
  daily["total_days"] = 30;
  daily["challenge_days"] = 30;
  daily["skipped_days"] = 0;
  daily["anchor"] = "2026-11-01";
  daily["anchor_label"] = "Nov 1";
  daily["stale"] = Json::array();
  daily["days"] = day_list(specs);
  daily["work_days"] = 30;
  daily["rest_weekdays"] = Json::array();
  daily["days_off"] = Json::array();
  daily["rest_dates"] = Json::array();
  daily["manual"] = Json::object();
  daily["today_rest"] = false;
  daily["stats"] = stats;
  daily["start_label"] = "Nov 1";
  daily["end_label"] = "Nov 30";
  return daily;
}

// The demo's chapters on day 11: file, title, live words.
struct DemoChapterRow {
  const char* file;
  const char* title;
  long long words;
};
inline const std::vector<DemoChapterRow>& demo_chapter_rows() {
  static const std::vector<DemoChapterRow> rows = {
      {"chap01-delivery.md", "Delivery", 10489},
      {"chap02-home.md", "Home", 7816},
      {"chap03-roundup.md", "Roundup", 12967},
      {"chap04-sunday.md", "Sunday", 14064},
      {"chap05-family.md", "Family", 12342},
      {"chap06-butchering.md", "Butchering", 12684},
      {"chap07-piano.md", "Piano", 19184},
      {"chap08-departing.md", "Departing", 11274},
      {"chap09-labors.md", "Labors", 9539},
      {"chap10-races.md", "Races", 10877},
      {"chap11-kin.md", "Kin", 6113},
      {"chap12-trade.md", "Trade", 1191},
      {"chap13-slc.md", "Trade", 1191},
      {"chap14-barbers-chair.md", "The Barber's Chair", 2381},
      {"chap15-turkeys.md", "Turkeys", 7278},
      {"chap16-courting.md", "Courting", 2954},
      {"chap17-ancestors.md", "Ancestors", 2005},
      {"chap18-cars.md", "Cars", 4246},
      {"chap19-ely.md", "Ely", 8749},
      {"chap20-acclimating.md", "Acclimating", 1076},
      {"chap21-barbering.md", "Barbering", 4558},
      {"chap22-twins.md", "Twins", 3541},
      {"chap23-lodger.md", "Lodger", 1799},
      {"chap24-trials.md", "Trials", 657},
      {"chap25-liberty.md", "Liberty", 4208},
      {"chap26-dwellings.md", "Basement", 9653},
      {"chap27-visit.md", "Visit", 3861},
      {"chap28-boys.md", "Boys", 1410},
      {"chap29-moving.md", "Fire", 379},
      {"chap30-scouting.md", "Scouting", 677},
      {"chap31-company.md", "Company", 4333},
      {"chap32-missions.md", "Missions", 2203},
      {"chap33-redemption.md", "Redemption", 2822},
  };
  return rows;
}

// The parts of the demo's dashboard record that the share text, the report
// and the archive read.
inline Json demo_dashboard() {
  Json rows = Json::array();
  for (const DemoChapterRow& r : demo_chapter_rows()) {
    rows.push_back(Json{{"file", r.file}, {"title", r.title}, {"words", r.words}});
  }
  Json data = Json::object();
  data["app"] = "TallyLeaf";
  data["today"] = "2026-11-11";
  data["demo"] = true;
  data["open"] = true;
  data["name"] = "Demo: Wayside Folk";
  data["rows"] = rows;
  data["daily"] = demo_daily();
  return data;
}

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_APP_CHALLENGE_RECORDS_H_
