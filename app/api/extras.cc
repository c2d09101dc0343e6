// Route group: the extras of the interface under /api/extras: the share
// text, the challenge report (shown and saved) and the archive of past
// challenges.
#include "app/api/routes.h"
#include "app/services/archive.h"
#include "app/services/report.h"
#include "app/services/share.h"

namespace tallyleaf::api {

void register_extras_routes(Routes& routes) {
  routes.get("/api/extras/share", [](const httplib::Request& req) {
    const Json q = query_fields(req, {{"bar", FieldType::Boolean, false, Json(true)},
                                      {"details", FieldType::Boolean, false, Json(true)}});
    return app::share_text(q["bar"].get<bool>(), q["details"].get<bool>());
  });
  routes.get("/api/extras/report", [](const httplib::Request&) { return app::report(false); });
  routes.post("/api/extras/report", [](const httplib::Request&) { return app::report(true); });
  routes.get("/api/extras/archive", [](const httplib::Request&) { return app::list_archive(); });
  routes.post("/api/extras/archive", [](const httplib::Request&) { return app::archive_now(); });
  routes.del("/api/extras/archive/([^/]+)",
             [](const httplib::Request& req) { return app::delete_archive(req.matches[1].str()); });
}

}  // namespace tallyleaf::api
