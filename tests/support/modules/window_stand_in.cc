// A stand-in for the native window module, built for the tests in two forms:
// one of the launcher's table version and one of another version
// (STAND_IN_VERSION). Loading it appends "loaded" to the file that
// STAND_IN_LOG names, so a test can tell whether a run opened it at all; its
// `init` declines with the text of STAND_IN_REFUSE when that is set, and
// accepts otherwise. It shows no window.
#include <cstdio>
#include <cstdlib>

#include "app/launcher/window_module.h"

namespace {

// Appends `what` and a line break to the file STAND_IN_LOG names, if any.
void log_line(const char* what) {
  const char* log = std::getenv("STAND_IN_LOG");
  if (!log || !*log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

__attribute__((constructor)) void on_load() { log_line("loaded"); }

int init(char* error, size_t error_size) {
  log_line("init");
  const char* refusal = std::getenv("STAND_IN_REFUSE");
  if (!refusal || !*refusal) return 0;
  std::snprintf(error, error_size, "%s", refusal);
  return 1;
}
int open_main(const char*, char*, size_t) { return 0; }
int open_mini(char*, size_t) { return 0; }
void raise_windows() {}
int run(char*, size_t) { return 0; }
void quit() {}

const tallyleaf_windows kTable = {STAND_IN_VERSION, init, open_main, open_mini, raise_windows, run, quit};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tallyleaf_windows* tallyleaf_windows_table() {
  return &kTable;
}
