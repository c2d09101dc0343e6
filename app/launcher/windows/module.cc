// The native window module, built as tallyleaf-windows.so beside the
// launcher when GTK 3 and WebKit2GTK are there to build it with. The windows
// themselves are still to come: for now the module declines in `init`, so
// the launcher takes the browser, and every other entry refuses plainly.
#include <cstdio>

#include "app/launcher/window_module.h"

namespace {

constexpr const char* kNotYet = "this build's window module cannot show windows yet";

int refuse(char* error, size_t error_size) {
  if (error && error_size > 0) std::snprintf(error, error_size, "%s", kNotYet);
  return 1;
}

int init(char* error, size_t error_size) { return refuse(error, error_size); }
int open_main(const char*, char* error, size_t error_size) { return refuse(error, error_size); }
int open_mini(char* error, size_t error_size) { return refuse(error, error_size); }
void raise_windows() {}
int run(char* error, size_t error_size) { return refuse(error, error_size); }
void quit() {}

const tallyleaf_windows kTable = {TALLYLEAF_WINDOWS_VERSION, init, open_main, open_mini, raise_windows, run, quit};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tallyleaf_windows* tallyleaf_windows_table() {
  return &kTable;
}
