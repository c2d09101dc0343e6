// Opening folders, files and links with the desktop's own programs.
//
// The opener ("open" on macOS, "xdg-open" elsewhere) is started without a
// shell, in a process group of its own, with /dev/null for its standard
// streams, and is never waited for by the caller: a request that asks for a
// folder or a mail program answers at once even when the opener hangs. A
// small detached thread reaps the opener when it ends, so no zombie is left.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "app/platform/platform.h"

extern char** environ;

namespace tallyleaf::platform {

namespace {

// Waits for the opener in the background; it may take as long as it likes.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts `program` with `target` detached; errno-style result.
int spawn_detached(const char* program, const std::string& target, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  sigset_t no_signals;
  sigset_t default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(target.c_str()), nullptr};
  const int rc = posix_spawnp(&pid, program, &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

std::optional<std::string> open_with_desktop(const std::string& target) {
  const char* program = is_macos() ? "open" : "xdg-open";
  if (target.empty() || target[0] == '-') return "There is nothing that can be opened there.";
  pid_t pid = 0;
  const int rc = spawn_detached(program, target, pid);
  if (rc == ENOENT) {
    return std::string("No program to open it with was found (") + program + " is not installed).";
  }
  if (rc != 0) return std::string(program) + " could not be started: " + std::error_code(rc, std::generic_category()).message() + ".";
  reap_later(pid);
  return std::nullopt;
}

}  // namespace tallyleaf::platform
