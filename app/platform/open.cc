// Opening folders, files and links with the desktop's own programs.
#include "app/platform/platform.h"

namespace tallyleaf::platform {

std::optional<std::string> open_with_desktop(const std::string& /*target*/) {
  return "Opening files is not available yet.";
}

}  // namespace tallyleaf::platform
