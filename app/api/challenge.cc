// Route group: the challenge routes.
#include "app/api/routes.h"

namespace tallyleaf::api {

void register_challenge_routes(Routes& /*routes*/) {}

}  // namespace tallyleaf::api
