// Which operating system this is, decided at run time.
#include <sys/utsname.h>

#include <cstring>

#include "app/platform/platform.h"

namespace tallyleaf::platform {

bool is_macos() {
  struct utsname info {};
  if (uname(&info) != 0) return false;
  return std::strcmp(info.sysname, "Darwin") == 0;
}

}  // namespace tallyleaf::platform
