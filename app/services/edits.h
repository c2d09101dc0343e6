// Changes to what a project counts and how its challenge is set up: leaving a
// chapter out of every total or counting it again, the challenge's name,
// dates, goal and starting line, its days off, and words written outside the
// manuscript on one day. A folder's changes go to its project and challenge
// files, the demo's to its in-memory record.
//
// Stored figures always cover every chapter file; exclusions apply only when
// figures are read. Excluding or including a file therefore never rewrites a
// past day, and the day's net does not jump either way.
#ifndef TALLYLEAF_APP_SERVICES_EDITS_H_
#define TALLYLEAF_APP_SERVICES_EDITS_H_

#include <optional>
#include <string>

#include "app/services/state.h"

namespace tallyleaf::app {

// Excludes or includes one chapter file; answers {"excluded": sorted names}.
Json set_excluded(const std::string& file, bool excluded);

// Saves the challenge's name, dates, goal and starting line from a body with
// `start`, `end`, `goal` and optional `name`, `baseline_mode` ("current",
// "snapshot", "number", or "keep": the stored starting line stays as it is),
// `baseline_number`. Every check runs before the old
// challenge is archived or anything is stored. Answers {"ok": true}.
Json save_challenge(const Json& body);

// Replaces the challenge's rest weekdays (0 Monday .. 6 Sunday) and days off;
// answers {"ok": true, "work_days": writing days from start to end}.
Json set_rest_days(const Json& body);

// Logs words written by hand for one day (0 removes the day's figure);
// answers {"ok": true, "date", "words"}.
Json set_manual_words(const Json& body);

// Reading the values of a request body, shared by the editing operations.
namespace detail {

// A whole number: JSON integers, numbers without a fraction, texts of digits.
std::optional<long long> whole_number(const Json& value);

// An ISO 8601 date text ("2026-11-05", "20261105", "2026-W45-4"), or nothing.
std::optional<Date> request_date(const Json& value);

}  // namespace detail

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_EDITS_H_
