// Route group: the share text, report and archive routes.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_extras_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
