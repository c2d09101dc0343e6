// Route group: the exclusion route.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_exclude_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
