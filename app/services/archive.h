// The archive of past challenges: a compact record of each challenge (its
// summary numbers and running net per day) kept in ".tallyleaf_past.json"
// beside the chapters, or in the demo record while the demo is open.
#ifndef TALLYLEAF_APP_SERVICES_ARCHIVE_H_
#define TALLYLEAF_APP_SERVICES_ARCHIVE_H_

#include <optional>
#include <string>

#include "app/services/state.h"

namespace tallyleaf::app {

inline constexpr const char* PAST_FILE = ".tallyleaf_past.json";

// Stores the entry for a daily record of the dashboard, replacing the entry
// with the same id; the stored entry, or nothing when the record has no
// configured challenge, an error or no days. REQUIRES: service_lock() held.
std::optional<Json> archive_payload(const Json& daily);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_ARCHIVE_H_
