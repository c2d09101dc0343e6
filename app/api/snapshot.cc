// Route group: the snapshot and autosave routes.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_snapshot_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
