// The window module's file, then its loading: open, find the table, check
// the version, ready the toolkit.
#include "app/launcher/windows.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

namespace tallyleaf::launcher {

namespace {

constexpr size_t kErrorSize = 512;

}  // namespace

std::filesystem::path window_module_path() {
  if (const char* path = std::getenv("TALLYLEAF_WINDOWS_MODULE"); path && *path) return path;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without /proc the loader's own search path is tried.
  if (ec || self.empty()) return WINDOW_MODULE_FILE;
  return self.parent_path() / WINDOW_MODULE_FILE;
}

WindowModule load_window_module(const std::filesystem::path& path) {
  WindowModule module;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    module.error = error ? error : "unknown error";
    return module;
  }
  // The module stays loaded from here on: the windows' code runs until the process ends.
  auto entry = reinterpret_cast<tallyleaf_windows_entry>(dlsym(handle, TALLYLEAF_WINDOWS_ENTRY));
  const tallyleaf_windows* table = entry ? entry() : nullptr;
  if (!table) {
    module.error = path.filename().string() + " is not a TallyLeaf window module";
    return module;
  }
  if (table->version != TALLYLEAF_WINDOWS_VERSION) {
    module.error = path.filename().string() + " is a window module of version " + std::to_string(table->version) +
                   ", and this launcher needs version " + std::to_string(TALLYLEAF_WINDOWS_VERSION);
    return module;
  }
  char error[kErrorSize] = "";
  const bool refused = !table->init || table->init(error, sizeof error) != 0;
  error[sizeof error - 1] = '\0';
  if (refused) {
    module.error = *error ? error : "the window module cannot show windows here";
    return module;
  }
  module.table = table;
  return module;
}

}  // namespace tallyleaf::launcher
