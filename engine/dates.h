// Calendar dates as the data files write them ("YYYY-MM-DD"), with the small
// arithmetic the history and the challenge need.
#ifndef TALLYLEAF_ENGINE_DATES_H_
#define TALLYLEAF_ENGINE_DATES_H_

#include <optional>
#include <string>
#include <string_view>

namespace tallyleaf {

// A proleptic Gregorian calendar day.
struct Date {
  long days = 0;  // days since 1970-01-01

  static Date from_ymd(int year, unsigned month, unsigned day);
  int year() const;
  unsigned month() const;  // 1..12
  unsigned day() const;    // 1..31
  // 0 = Monday ... 6 = Sunday.
  int weekday() const;

  Date operator+(long n) const { return Date{days + n}; }
  Date operator-(long n) const { return Date{days - n}; }
  long operator-(const Date& other) const { return days - other.days; }
  auto operator<=>(const Date&) const = default;

  // "YYYY-MM-DD".
  std::string iso() const;
};

// A strict "YYYY-MM-DD" text (the data files' form), or nothing.
std::optional<Date> parse_date(std::string_view text);

// An ISO 8601 calendar date ("YYYY-MM-DD", "YYYYMMDD") or week date
// ("YYYY-Www", "YYYY-Www-D", "YYYYWww", "YYYYWwwD"), or nothing.
std::optional<Date> parse_iso8601_date(std::string_view text);

// Today's local date and the local time now ("YYYY-MM-DDTHH:MM:SS").
Date local_today();
std::string local_timestamp();

// English abbreviations: "Jan".."Dec", "Mon".."Sun".
const char* month_abbrev(unsigned month);
const char* weekday_abbrev(int weekday);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_DATES_H_
