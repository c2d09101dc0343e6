// Route group: the daily log written beside the chapters.
#include "app/api/routes.h"
#include "app/services/exports.h"

namespace tallyleaf::api {

void register_history_export_routes(Routes& routes) {
  routes.post("/api/history-export", [](const httplib::Request& req) {
    const Json body = body_fields(req, {{"fmt", FieldType::Text, false, Json("csv")}});
    return app::export_history(body["fmt"].get<std::string>());
  });
}

}  // namespace tallyleaf::api
