// Route group: the resets of the settings page.
#include "app/api/routes.h"
#include "app/services/resets.h"

namespace tallyleaf::api {

void register_reset_routes(Routes& routes) {
  routes.post("/api/reset", [](const httplib::Request& req) {
    Json body = body_fields(req, {{"what", FieldType::Text, true}});
    return app::reset(body["what"].get<std::string>());
  });
}

}  // namespace tallyleaf::api
