// Which operating system this is, decided at run time; the table in use,
// chosen from it once; and the guard that swaps the table for a test.
#include <sys/utsname.h>

#include <cstring>

#include "app/platform/platform.h"

namespace tallyleaf::platform {

bool is_macos() {
  struct utsname info {};
  if (uname(&info) != 0) return false;
  return std::strcmp(info.sysname, "Darwin") == 0;
}

Desktop& desktop() {
  static Desktop table = is_macos() ? macos_desktop() : linux_desktop();
  return table;
}

ScopedDesktop::ScopedDesktop() : saved_(desktop()) {}

ScopedDesktop::ScopedDesktop(Desktop replacement) : saved_(desktop()) { desktop() = std::move(replacement); }

ScopedDesktop::~ScopedDesktop() { desktop() = std::move(saved_); }

std::filesystem::path home_folder() { return desktop().home_folder(); }

}  // namespace tallyleaf::platform
