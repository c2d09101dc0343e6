// Finding and loading the native window module (see window_module.h): its
// file, opening it, checking its table's version and asking it to ready the
// toolkit. Whatever goes wrong is told as a text, and the launcher falls
// back to the browser.
#ifndef TALLYLEAF_APP_LAUNCHER_WINDOWS_H_
#define TALLYLEAF_APP_LAUNCHER_WINDOWS_H_

#include <filesystem>
#include <string>

#include "app/launcher/window_module.h"

namespace tallyleaf::launcher {

// The module's file name beside the launcher's executable.
inline constexpr const char* WINDOW_MODULE_FILE = "tallyleaf-windows.so";

// A loaded window module that can show windows, or why there is none.
struct WindowModule {
  const tallyleaf_windows* table = nullptr;  // its functions, when it loaded and readied the toolkit
  std::string error;                          // else why not: the loader's text or the module's sentence
};

// The module's file: TALLYLEAF_WINDOWS_MODULE when set (tests use it), else
// WINDOW_MODULE_FILE beside the running executable.
std::filesystem::path window_module_path();

// Opens the module at `path` (it stays loaded for the life of the process),
// finds its table, refuses a version other than TALLYLEAF_WINDOWS_VERSION,
// and calls its `init`.
WindowModule load_window_module(const std::filesystem::path& path);

}  // namespace tallyleaf::launcher

#endif  // TALLYLEAF_APP_LAUNCHER_WINDOWS_H_
