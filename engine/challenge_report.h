// The printed challenge report of the command line (--daily, the menu's daily
// entry and the demo): a day-by-day table followed by the figures. Its layout
// and wording are read every day and compared across days, so they are fixed
// byte for byte.
#ifndef TALLYLEAF_ENGINE_CHALLENGE_REPORT_H_
#define TALLYLEAF_ENGINE_CHALLENGE_REPORT_H_

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/activity.h"
#include "engine/challenge.h"
#include "engine/challenge_stats.h"
#include "engine/chapters.h"
#include "engine/history.h"
#include "engine/json_io.h"

namespace tallyleaf {

// Resolves the starting line, the stale totals, the anchor, the days, the
// statistics and the chapter changes, and prints the report on `out`.
// `chal` and `hist` have the excluded chapters taken out; `rows` are the
// chapter rows that count. Returns false (after printing how to set one)
// when the challenge has no starting line.
bool challenge_report(const Json& chal, const std::vector<ChapterRow>& rows, const History& hist,
                      const ActivityByDay* activity = nullptr, std::optional<long long> streak_min = std::nullopt,
                      std::ostream& out = std::cout);

// Prints the head, the table of days and the figures.
void print_challenge(const Json& chal, const std::vector<DayRecord>& days, const ChallengeStats& st,
                     long long baseline, const std::string& source, const std::optional<ChapterChanges>& changes,
                     Date anchor, std::ostream& out = std::cout);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_CHALLENGE_REPORT_H_
