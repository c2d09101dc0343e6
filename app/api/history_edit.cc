// Route group: the routes that correct or remove a past day's snapshot.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_history_edit_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
