// Route group: the reset route.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_reset_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
