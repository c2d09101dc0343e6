// Correcting the past: setting the total of a day before today (adding the
// day when it was never saved) and deleting a day's snapshot, in the open
// folder's history or in the demo's.
//
// The figure a writer enters is the total as the screens show it, with
// excluded files left out; the stored total adds back the excluded files'
// words that the day's chapter map lists, so the history read with
// exclusions applied shows exactly the figure entered.
#ifndef TALLYLEAF_APP_SERVICES_HISTORY_EDIT_H_
#define TALLYLEAF_APP_SERVICES_HISTORY_EDIT_H_

#include "app/services/state.h"

namespace tallyleaf::app {

// The largest total that can be entered.
inline constexpr long long MAX_TOTAL = 10'000'000;

// From a body with `date` and `total`: {"ok", "date", "total", "created"}.
Json set_snapshot(const Json& body);

// From a body with `date`: {"ok", "date"}; today's date removes today's
// snapshot as the today-snapshot reset does, and answers like it.
Json delete_snapshot(const Json& body);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_HISTORY_EDIT_H_
