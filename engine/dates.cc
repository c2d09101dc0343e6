/*
 * Converts between calendar dates and a count of days since 1970-01-01, and reads dates from text.
 * Date keeps only the day count, so year, month, day and iso recompute the civil date on each
 * call, while from_ymd goes the other way. Both parsers cut fixed-width fields and pass them to
 * calendar or week_date. Those check every range before building a Date, so an impossible date
 * gives nothing instead of a rolled-over day. The clock helpers read time() through localtime_r,
 * and the two abbreviation tables map numbers to English names.
 */
#include "engine/dates.h"

#include <ctime>

#include <fmt/format.h>

namespace tallyleaf {
namespace {

// Days from civil date and back (Howard Hinnant's well-known algorithms).
long days_from_civil(long y, unsigned m, unsigned d) {
  // January and February count as months 11 and 12 of the year before, so a leap day falls at the
  // end of the shifted year. Tracing 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so era is a floor.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

struct Civil {
  long y;
  unsigned m, d;
};

Civil civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // The year goes back up by one for January and February, undoing the shift made in
  // days_from_civil.
  return {y + (m <= 2), m, d};
}

bool is_leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(long y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12; calendar checks the month before calling.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Only digit strings reach this, and the parsers cut fields of at most four digits.
int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::optional<Date> calendar(std::string_view y, std::string_view m, std::string_view d) {
  if (!all_digits(y) || !all_digits(m) || !all_digits(d)) return std::nullopt;
  int year = to_int(y), month = to_int(m), day = to_int(d);
  // Year 0 is refused, and the day is checked against the month's length, so 2023-02-29 gives
  // nothing while 2024-02-29 is accepted.
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month))) {
    return std::nullopt;
  }
  return Date::from_ymd(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// ISO weeks in a year: 53 when 1 January is a Thursday, or a Wednesday in a leap year.
int iso_weeks(int year) {
  int jan1 = Date::from_ymd(year, 1, 1).weekday();
  // weekday counts Monday as 0, so 3 is Thursday and 2 is Wednesday.
  return (jan1 == 3 || (jan1 == 2 && is_leap(year))) ? 53 : 52;
}

std::optional<Date> week_date(std::string_view y, std::string_view w, std::string_view d) {
  if (!all_digits(y) || !all_digits(w) || (!d.empty() && !all_digits(d))) return std::nullopt;
  // A week date without a day digit means the Monday of that week.
  int year = to_int(y), week = to_int(w), day = d.empty() ? 1 : to_int(d);
  // A week above the year's count is refused, so W53 of a 52-week year gives nothing instead of
  // spilling into the next year.
  if (year < 1 || week < 1 || week > iso_weeks(year) || day < 1 || day > 7) return std::nullopt;
  Date jan4 = Date::from_ymd(year, 1, 4);
  // Week 1 is the week that holds 4 January, so stepping back by its weekday reaches that week's
  // Monday; when 4 January is a Thursday, that Monday is 1 January.
  Date week1_monday = jan4 - jan4.weekday();
  return week1_monday + (week - 1) * 7 + (day - 1);
}

}  // namespace

Date Date::from_ymd(int year, unsigned month, unsigned day) {
  return Date{days_from_civil(year, month, day)};
}

int Date::year() const { return static_cast<int>(civil_from_days(days).y); }
unsigned Date::month() const { return civil_from_days(days).m; }
unsigned Date::day() const { return civil_from_days(days).d; }

int Date::weekday() const {
  // 1970-01-01 was a Thursday (3).
  long w = (days + 3) % 7;
  // In C++, % keeps the sign of a negative dividend, so days before 1970 are brought into 0..6:
  // days -4 gives -1, plus 7, which is 6 (Sunday, 1969-12-28).
  return static_cast<int>(w < 0 ? w + 7 : w);
}

std::string Date::iso() const {
  Civil c = civil_from_days(days);
  return fmt::format("{:04d}-{:02d}-{:02d}", c.y, c.m, c.d);
}

std::optional<Date> parse_date(std::string_view t) {
  // Length and dash positions are checked here and the digits in calendar, so "2024-1-05" or
  // "2024-01-5x" gives nothing.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  return calendar(t.substr(0, 4), t.substr(5, 2), t.substr(8, 2));
}

std::optional<Date> parse_iso8601_date(std::string_view t) {
  // The forms are told apart by length and by where '-' and 'W' sit; 'W' is never a digit, so the
  // eight-digit form cannot be taken for "YYYYWwwD".
  if (t.size() == 10 && t[4] == '-' && t[7] == '-') return parse_date(t);
  if (t.size() == 8 && all_digits(t)) return calendar(t.substr(0, 4), t.substr(4, 2), t.substr(6, 2));
  if (t.size() == 8 && t[4] == '-' && t[5] == 'W') return week_date(t.substr(0, 4), t.substr(6, 2), {});
  if (t.size() == 10 && t[4] == '-' && t[5] == 'W' && t[8] == '-') {
    return week_date(t.substr(0, 4), t.substr(6, 2), t.substr(9, 1));
  }
  if (t.size() == 7 && t[4] == 'W') return week_date(t.substr(0, 4), t.substr(5, 2), {});
  if (t.size() == 8 && t[4] == 'W') return week_date(t.substr(0, 4), t.substr(5, 2), t.substr(7, 1));
  return std::nullopt;
}

Date local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return Date::from_ymd(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                        static_cast<unsigned>(tm.tm_mday));
}

std::string local_timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

const char* month_abbrev(unsigned month) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1..12 gives an empty text instead of indexing past the table.
  return month >= 1 && month <= 12 ? kMonths[month - 1] : "";
}

const char* weekday_abbrev(int weekday) {
  static const char* kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return weekday >= 0 && weekday <= 6 ? kDays[weekday] : "";
}

}  // namespace tallyleaf
