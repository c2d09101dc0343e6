// What a challenge comes to, told three ways: the summary numbers that the
// share text, the report document and the archive all start from, the
// longest writing streak, and the short share text a writer pastes into a
// message. Everything here reads the dashboard record (its daily record)
// rather than the files, so a folder and the in-memory demo behave alike.
//
// The operations that answer the interface take the dashboard record through
// the challenge guard; the rest are pure functions of the record they are
// given, which keeps them testable with any daily record.
#ifndef TALLYLEAF_APP_SERVICES_SHARE_H_
#define TALLYLEAF_APP_SERVICES_SHARE_H_

#include <string>

#include "app/services/state.h"

namespace tallyleaf::app {

// The dashboard record of a project with a challenge that can be summed up.
struct ChallengeView {
  Json data;   // the whole dashboard record
  Json daily;  // its daily record (configured, with a starting line)
};

// Checks a dashboard record: ServiceError "Open a project first." when
// nothing is open, "Set up a challenge first." when there is no configured
// challenge or it has no starting line yet.
ChallengeView check_challenge(Json data);
// The same for the dashboard record built now (takes the service lock while
// it is built).
ChallengeView challenge_guard();

// The longest run of days whose words reach `minimum`: days off without a
// reading are passed over, a day off or today that does not count neither
// adds nor breaks, any other day that does not count breaks the run.
long long longest_streak(const Json& days, long long minimum);

// The summary numbers of a daily record (keys in their fixed order).
Json summary_numbers(const Json& daily);

// The share of the goal in tenths of a percent: 100 x max(0, net) / goal to
// one decimal, an exact half to even; 0 when the goal is 0 or below.
long long pct_tenths(long long net, long long goal);
// A share of the goal in its shortest form: "45.3", "100", "0".
std::string pct_text(const Json& pct);

// The share text of a daily record; `bar` adds the progress bar and
// `details` the line of today's words, streak and pace.
std::string share_text_of(const Json& daily, bool bar, bool details);
// {"text": ...} for the open project's challenge.
Json share_text(bool bar = true, bool details = true);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_SHARE_H_
