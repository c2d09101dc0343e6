// The route groups of the API, one unit each, registered by the server in
// this order: project, data, snapshot, challenge, exclude, export,
// history-export, settings, extras (history editing first), feedback, reset.
#ifndef TALLYLEAF_APP_API_ROUTES_H_
#define TALLYLEAF_APP_API_ROUTES_H_

#include "app/api/http.h"

namespace tallyleaf::api {

void register_project_routes(Routes& routes);         // /api/project
void register_data_routes(Routes& routes);            // /api/data
void register_snapshot_routes(Routes& routes);        // /api/snapshot
void register_challenge_routes(Routes& routes);       // /api/challenge
void register_exclude_routes(Routes& routes);         // /api/exclude
void register_export_routes(Routes& routes);          // /api/export
void register_history_export_routes(Routes& routes);  // /api/history-export
void register_settings_routes(Routes& routes);        // /api/settings
void register_history_edit_routes(Routes& routes);    // /api/extras/snapshot
void register_extras_routes(Routes& routes);          // /api/extras (share, report, archive, ...)
void register_feedback_routes(Routes& routes);        // /api/feedback
void register_reset_routes(Routes& routes);           // /api/reset

}  // namespace tallyleaf::api

#endif  // TALLYLEAF_APP_API_ROUTES_H_
