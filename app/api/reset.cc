// Route group: the resets of the settings page.
#include "app/api/routes.h"
#include "app/services/resets.h"

namespace tallyleaf::api {

void register_reset_routes(Routes& routes) {
  routes.post("/api/reset", [](const httplib::Request& req) {
    // The value of what is required but not checked against a set of values here; the service
    // decides which ones it accepts. keep_pattern defaults to false.
    Json body = body_fields(req, {{"what", FieldType::Text, true}, {"keep_pattern", FieldType::Boolean, false, Json(false)}});
    return app::reset(body["what"].get<std::string>(), body["keep_pattern"].get<bool>());
  });
  // The preview is a separate GET that takes no input.
  routes.get("/api/reset/settings", [](const httplib::Request&) { return app::settings_reset_preview(); });
}

}  // namespace tallyleaf::api
