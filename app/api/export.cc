// Route group: the chapter table exports.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_export_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
