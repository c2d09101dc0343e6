// Route group: the snapshot by hand, the autosave status the interface polls,
// an autosave asked for by the interface, and switching autosave.
#include <algorithm>

#include "app/api/routes.h"
#include "app/services/autosave.h"

namespace tallyleaf::api {

void register_snapshot_routes(Routes& routes) {
  routes.post("/api/snapshot", [](const httplib::Request& req) {
    Json body = body_fields(req, {{"dry_run", FieldType::Boolean, false, Json(false)}});
    return app::run_snapshot(body["dry_run"].get<bool>());
  });
  routes.get("/api/snapshot/status", [](const httplib::Request&) { return app::autosave_status(); });
  routes.post("/api/snapshot/auto", [](const httplib::Request& req) {
    Json query = query_fields(req, {{"reason", FieldType::Text, false, Json("change")}});
    std::string reason = query["reason"].get<std::string>();
    // The interface names why it asks; a reason it should not send is taken as a change.
    if (std::none_of(app::AUTO_REASONS.begin(), app::AUTO_REASONS.end(),
                     [&](const char* known) { return reason == known; })) {
      reason = "change";
    }
    return app::autosave(reason);
  });
  routes.put("/api/snapshot/auto/enabled", [](const httplib::Request& req) {
    Json body = body_fields(req, {{"enabled", FieldType::Boolean, true}});
    return app::set_autosave(body["enabled"].get<bool>());
  });
}

}  // namespace tallyleaf::api
