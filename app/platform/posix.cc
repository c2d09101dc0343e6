// What both tables share (see posix.h), in that order: the detached opener,
// the notification run, the home folder, the refusals of what is still to come.
//
// The opener ("open" on macOS, "xdg-open" elsewhere) is started without a
// shell, in a process group of its own, with /dev/null for its standard
// streams. For a link (a mail program, the browser) the caller never waits:
// the request answers at once even when the opener hangs. For a folder or
// file the caller waits at most ten seconds, so a file manager that fails is
// reported; one still running then is left running. Either way a small
// detached thread reaps the opener when it ends, so no zombie is left.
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
#include <future>
#include <memory>
#include <system_error>
#include <thread>

extern char** environ;

namespace tallyleaf::platform::detail {

namespace {

constexpr std::chrono::seconds kNotifyLimit{10};
constexpr std::chrono::seconds kShowLimit{10};  // how long showing a folder or file is waited for

// Waits for the opener in the background; it may take as long as it likes.
// The future gives its wait status once it has ended.
std::future<int> reap_later(pid_t pid) {
  auto ended = std::make_shared<std::promise<int>>();
  std::future<int> status = ended->get_future();
  std::thread([pid, ended] {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    ended->set_value(wait_status);
  }).detach();
  return status;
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

std::optional<std::string> run_opener(const std::vector<std::string>& argv) {
  const std::string& program = argv.front();
  const std::string& target = argv.back();
  if (target.empty() || target[0] == '-') return "There is nothing that can be opened there.";
  pid_t pid = 0;
  const int rc = spawn_detached(argv, pid);
  if (rc == ENOENT) {
    return "No program to open it with was found (" + program + " is not installed).";
  }
  if (rc != 0) return program + " could not be started: " + std::error_code(rc, std::generic_category()).message() + ".";
  std::future<int> ended = reap_later(pid);
  if (!opener_is_waited_for(target)) return std::nullopt;
  // A file manager still open at the limit has done its work.
  if (ended.wait_for(kShowLimit) != std::future_status::ready) return std::nullopt;
  const int status = ended.get();
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return std::nullopt;
    return program + " ended with status " + std::to_string(WEXITSTATUS(status)) + ".";
  }
  if (WIFSIGNALED(status)) return program + " was stopped by signal " + std::to_string(WTERMSIG(status)) + ".";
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
