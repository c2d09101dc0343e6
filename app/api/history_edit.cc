// Route group: correcting a past day's total and deleting a day's snapshot.
#include "app/api/routes.h"
#include "app/services/history_edit.h"

namespace tallyleaf::api {

void register_history_edit_routes(Routes& routes) {
  routes.post("/api/extras/snapshot", [](const httplib::Request& req) {
    return app::set_snapshot(
        body_fields(req, {{"date", FieldType::Text, true}, {"total", FieldType::Integer, true}}));
  });
  routes.del(R"(/api/extras/snapshot/([^/]+))", [](const httplib::Request& req) {
    return app::delete_snapshot(Json{{"date", req.matches[1].str()}});
  });
}

}  // namespace tallyleaf::api
