// The archive of past challenges.
#include "app/services/archive.h"

namespace tallyleaf::app {

std::optional<Json> archive_payload(const Json& /*daily*/) { return std::nullopt; }

}  // namespace tallyleaf::app
