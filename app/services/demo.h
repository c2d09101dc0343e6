// The demo project: a 33-chapter book on day 11 of a November challenge,
// built in memory so a new writer sees every view filled before opening a
// manuscript of their own. Nothing of it is read from or written to disk:
// the demo store (store.h) holds the record while the demo is open.
#ifndef TALLYLEAF_APP_SERVICES_DEMO_H_
#define TALLYLEAF_APP_SERVICES_DEMO_H_

#include "engine/dates.h"
#include "engine/json_io.h"

namespace tallyleaf::app {

inline constexpr const char* DEMO_NAME = "Demo: Wayside Folk";
inline constexpr const char* DEMO_ROOT = "(demo project)";
// The demo's current day, whatever the clock says.
Date demo_today();

// A fresh demo record: {"rows": [...], "hist": [...], "chal": {...}}.
Json demo_project();

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_DEMO_H_
