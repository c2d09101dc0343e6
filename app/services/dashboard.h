// The dashboard record: everything the interface shows of the open project,
// computed afresh from the project context on every call.
#ifndef TALLYLEAF_APP_SERVICES_DASHBOARD_H_
#define TALLYLEAF_APP_SERVICES_DASHBOARD_H_

#include <optional>
#include <string>

#include "app/services/state.h"

namespace tallyleaf::app {

// The words for the status codes where they are written out.
std::string status_label(const std::string& code);

// The dashboard record. Takes the service lock for the whole computation.
Json get_data();

// The daily record of the challenge view for a context (what get_data answers
// under "daily"). REQUIRES: service_lock() held.
Json daily_record(const ProjectContext& ctx);

// The summary record of counted rows; null without rows.
Json summary_record(const std::vector<ChapterRow>& rows, const Json& cfg);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_DASHBOARD_H_
