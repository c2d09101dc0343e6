// Running outside programs: converters for old documents, and later sounds,
// speech and the desktop's "open" helpers.
//
// A program is always started directly (never through a shell), in a process
// group of its own, with standard input from /dev/null and the default action
// for SIGPIPE. run_process() captures both output streams and waits at most a
// time limit: a program that overruns is killed with its whole group, helpers
// it leaves running in its group when it ends are stopped too, and every
// started child is reaped, so no zombie is ever left behind.
// start_detached() starts a program that the caller does not wait for; a
// background thread reaps it when it ends.
#ifndef TALLYLEAF_ENGINE_PROCESS_H_
#define TALLYLEAF_ENGINE_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyleaf {

// How to run one program.
struct ProcessOptions {
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};  // killed after this long
  size_t max_output = 64u << 20;                      // bytes kept of standard output; the rest is read and dropped
  size_t max_error = 1u << 20;                        // bytes kept of standard error
  std::optional<std::filesystem::path> working_dir;   // runs there instead of the current folder
};

// What running one program gave.
struct ProcessResult {
  bool started = false;         // the program could be started at all
  std::string start_error;      // why not, when it could not
  long pid = 0;                 // its process id (its process group too), once started
  bool timed_out = false;       // it overran the time limit and was killed
  bool exited = false;          // it ended by itself with an exit status
  int exit_status = -1;         // that status, when `exited`
  int signal = 0;               // the signal that ended it, when it did not exit by itself
  std::string out;              // standard output (at most max_output bytes)
  std::string err;              // standard error (at most max_error bytes)
  bool out_truncated = false;   // standard output was longer than max_output
  bool err_truncated = false;   // standard error was longer than max_error

  // Started, ended by itself within the time limit, with status 0.
  bool ok() const { return started && !timed_out && exited && exit_status == 0; }
};

// Runs `argv` (program name or path first) and waits for it; never throws for
// anything the program does. A program name without "/" is looked up on the
// executable search path.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Starts `argv` with all three standard streams on /dev/null and returns at
// once; true when it could be started.
bool start_detached(const std::vector<std::string>& argv);

// The full path of the executable `name` on the search path (PATH; empty
// entries are skipped), or of `name` itself when it holds a "/".
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_PROCESS_H_
