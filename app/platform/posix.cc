// What both tables share (see posix.h), in that order: the detached opener,
// the notification run, the home folder, the refusals of what is still to come.
//
// The opener ("open" on macOS, "xdg-open" elsewhere) is started without a
// shell, in a process group of its own, with /dev/null for its standard
// streams, and is never waited for by the caller: a request that asks for a
// folder or a mail program answers at once even when the opener hangs. A
// small detached thread reaps the opener when it ends, so no zombie is left.
#include "app/platform/posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

extern char** environ;

namespace tallyleaf::platform::detail {

namespace {

constexpr std::chrono::seconds kNotifyLimit{10};

// Waits for the opener in the background; it may take as long as it likes.
void reap_later(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Starts `args` detached; errno-style result.
int spawn_detached(const std::vector<std::string>& args, pid_t& pid) {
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
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

std::optional<std::string> open_detached(const std::vector<std::string>& argv) {
  const std::string& program = argv.front();
  const std::string& target = argv.back();
  if (target.empty() || target[0] == '-') return "There is nothing that can be opened there.";
  pid_t pid = 0;
  const int rc = spawn_detached(argv, pid);
  if (rc == ENOENT) {
    return "No program to open it with was found (" + program + " is not installed).";
  }
  if (rc != 0) return program + " could not be started: " + std::error_code(rc, std::generic_category()).message() + ".";
  reap_later(pid);
  return std::nullopt;
}

ProcessResult run_notification(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.time_limit = kNotifyLimit;
  return run_process(argv, options);
}

std::filesystem::path user_home() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

void fill_not_built(Desktop& desktop) {
  desktop.play_sound = [](const std::string&, int) { return false; };
  desktop.speak = [](const std::string&) { return false; };
  desktop.install_job = [](const DailyJob&) -> std::optional<std::string> {
    return "Scheduled jobs cannot be set up on this system yet.";
  };
  desktop.remove_job = [](const std::string&) -> std::optional<std::string> {
    return "Scheduled jobs cannot be set up on this system yet.";
  };
}

}  // namespace tallyleaf::platform::detail
