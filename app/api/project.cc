// Route group: opening, closing and browsing projects, and the recent list.
#include "app/api/routes.h"
#include "app/services/browse.h"
#include "app/services/state.h"

namespace tallyleaf::api {

void register_project_routes(Routes& routes) {
  routes.get("/api/project/current", [](const httplib::Request&) { return app::project_info(); });
  routes.post("/api/project/open", [](const httplib::Request& req) {
    // Only presence and type are checked here, so an empty path passes on to open_project.
    Json body = body_fields(req, {{"path", FieldType::Text, true}});
    return app::open_project(body["path"].get<std::string>());
  });
  routes.post("/api/project/demo", [](const httplib::Request&) { return app::open_demo(); });
  routes.post("/api/project/close", [](const httplib::Request&) { return app::close_project(); });
  routes.get("/api/project/recent", [](const httplib::Request&) { return app::get_recent(); });
  // Clearing the whole list takes no body, while removing one entry requires its path in the body.
  routes.del("/api/project/recent/all", [](const httplib::Request&) { return app::clear_recent(); });
  routes.del("/api/project/recent", [](const httplib::Request& req) {
    Json body = body_fields(req, {{"path", FieldType::Text, true}});
    return app::remove_recent(body["path"].get<std::string>());
  });
  routes.get("/api/project/ls", [](const httplib::Request& req) {
    // The path defaults to "" and is passed to list_dir unchanged; what an empty path lists is
    // left to the service.
    Json query = query_fields(req, {{"path", FieldType::Text, false, Json("")}});
    return app::list_dir(query["path"].get<std::string>());
  });
}

}  // namespace tallyleaf::api
