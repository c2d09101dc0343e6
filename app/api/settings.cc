// Route group: the settings, the theme and the live pattern check.
#include "app/api/routes.h"
#include "app/services/browse.h"
#include "app/services/state.h"

namespace tallyleaf::api {

// Registers the three settings routes; each handler checks its input against a field list, then
// returns whatever the service call gives back as the answer.
void register_settings_routes(Routes& routes) {
  routes.post("/api/settings", [](const httplib::Request& req) {
    // chapters, min, max and pattern must be present; headings and show_marks fall back to false
    // and true when left out, and streak_min and day_start take an integer or null.
    Json body = body_fields(req, {{"chapters", FieldType::Integer, true},
                                  {"min", FieldType::Integer, true},
                                  {"max", FieldType::Integer, true},
                                  {"pattern", FieldType::Text, true},
                                  {"headings", FieldType::Boolean, false, Json(false)},
                                  {"show_marks", FieldType::Boolean, false, Json(true)},
                                  {"streak_min", FieldType::IntegerOrNull},
                                  {"day_start", FieldType::IntegerOrNull}});
    return app::save_settings(body);
  });
  routes.post("/api/settings/theme", [](const httplib::Request& req) {
    Json body = body_fields(req, {{"theme", FieldType::Text, true}});
    return app::set_theme(body["theme"].get<std::string>());
  });
  routes.get("/api/settings/match", [](const httplib::Request& req) {
    // A request without a pattern is checked as if it sent the empty text.
    Json query = query_fields(req, {{"pattern", FieldType::Text, false, Json("")}});
    return app::match_pattern(query["pattern"].get<std::string>());
  });
}

}  // namespace tallyleaf::api
