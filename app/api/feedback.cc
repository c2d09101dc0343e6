// Route group: the feedback composer route.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_feedback_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
