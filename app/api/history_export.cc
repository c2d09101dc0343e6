// Route group: the daily log export.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_history_export_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
