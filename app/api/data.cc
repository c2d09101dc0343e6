// Route group: the dashboard record.
#include "app/api/routes.h"
#include "app/services/dashboard.h"

namespace tallyleaf::api {

void register_data_routes(Routes& routes) {
  routes.get("/api/data", [](const httplib::Request&) { return app::get_data(); });
}

}  // namespace tallyleaf::api
