// Desktop notifications.
#include "app/platform/platform.h"

namespace tallyleaf::platform {

bool notify(const std::string& /*title*/, const std::string& /*subtitle*/, const std::string& /*text*/) {
  return false;
}

}  // namespace tallyleaf::platform
