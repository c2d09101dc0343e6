// Route group: leaving a chapter file out of every total, or counting it again.
#include "app/api/routes.h"
#include "app/services/edits.h"

namespace tallyleaf::api {

void register_exclude_routes(Routes& routes) {
  routes.put("/api/exclude", [](const httplib::Request& req) {
    Json body = body_fields(req, {{"file", FieldType::Text, true}, {"excluded", FieldType::Boolean, false, Json(true)}});
    return app::set_excluded(body["file"].get<std::string>(), body["excluded"].get<bool>());
  });
}

}  // namespace tallyleaf::api
