// Running outside programs. The file is organised as: a small owner of file
// descriptors; building the spawn attributes and file actions shared by both
// ways of starting a program; run_process() with its poll loop; the detached
// start; and the look-ups (search path, operating system).
#include "engine/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tallyleaf {

namespace {

using Clock = std::chrono::steady_clock;

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;  // the descriptor, or -1
};

// The spawn attributes every child gets: its own process group, SIGPIPE (and
// every other signal the engine may have ignored) back to the default action,
// and no blocked signals.
class SpawnAttr {
 public:
  SpawnAttr() {
    ::posix_spawnattr_init(&attr_);
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setpgroup(&attr_, 0);
    ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                           POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr_); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;  // the attributes
};

// File actions, destroyed with the object.
class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;  // the actions
};

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (const std::string& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
  ptrs.push_back(nullptr);
  return ptrs;
}

// Reads what is available on `fd` into `into` (up to `limit` bytes kept).
// Returns false at end of file or on an error other than EINTR/EAGAIN.
bool drain(int fd, std::string& into, size_t limit, bool& truncated) {
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      size_t room = into.size() < limit ? limit - into.size() : 0;
      size_t take = std::min(room, static_cast<size_t>(n));
      into.append(buf.data(), take);
      if (take < static_cast<size_t>(n)) truncated = true;
      // A full buffer may mean more is waiting; a short read means the pipe is empty.
      if (static_cast<size_t>(n) < buf.size()) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    return false;
  }
}

void record_status(ProcessResult& result, int status) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

// Waits for `pid`, retrying after interruptions; absent when the child was
// already reaped elsewhere (for instance with SIGCHLD ignored).
std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  ProcessResult result;
  if (argv.empty() || argv[0].empty()) {
    result.start_error = "no program given";
    return result;
  }
  const Clock::time_point deadline = Clock::now() + options.time_limit;

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), STDERR_FILENO);
  if (options.working_dir) {
    ::posix_spawn_file_actions_addchdir_np(actions.get(), options.working_dir->c_str());
  }
  SpawnAttr attr;
  std::vector<char*> args = argv_pointers(argv);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0].c_str(), actions.get(), attr.get(), args.data(), environ);
  if (rc != 0) {
    result.start_error = std::strerror(rc);
    return result;
  }
  result.started = true;
  result.pid = pid;
  // Only the child writes; our copies must go so that end of file arrives.
  out_write.reset();
  err_write.reset();
  ::fcntl(out_read.get(), F_SETFL, ::fcntl(out_read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err_read.get(), F_SETFL, ::fcntl(err_read.get(), F_GETFL) | O_NONBLOCK);

  bool out_open = true, err_open = true;
  bool lost = false;  // reaped elsewhere: its process group may no longer be its own
  for (;;) {
    int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      result.timed_out = true;
      break;
    }
    if (out_open || err_open) {
      std::array<pollfd, 2> fds{};
      nfds_t n = 0;
      if (out_open) fds[n++] = pollfd{out_read.get(), POLLIN, 0};
      if (err_open) fds[n++] = pollfd{err_read.get(), POLLIN, 0};
      int ready = ::poll(fds.data(), n, std::min(wait_ms, 100));
      if (ready < 0 && errno != EINTR) {
        result.timed_out = true;  // the child can no longer be watched: stop it
        break;
      }
      for (nfds_t i = 0; ready > 0 && i < n; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == out_read.get()) {
          out_open = drain(out_read.get(), result.out, options.max_output, result.out_truncated);
        } else {
          err_open = drain(err_read.get(), result.err, options.max_error, result.err_truncated);
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_ms, 10)));
    }
    // Has the program ended? Asked without reaping it, so that its process
    // group cannot be reused before the helpers it left are stopped below.
    siginfo_t info{};
    int asked = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (asked < 0 && errno == ECHILD) {  // reaped by someone else: it has ended
      lost = true;
      break;
    }
    if (asked == 0 && info.si_pid == pid) {
      if (out_open) drain(out_read.get(), result.out, options.max_output, result.out_truncated);
      if (err_open) drain(err_read.get(), result.err, options.max_error, result.err_truncated);
      break;
    }
  }
  // Stop the program if it overran, and anything it left running in its
  // group in every case; then reap it.
  if (lost) return result;
  ::kill(-pid, SIGKILL);
  if (std::optional<int> status = wait_for(pid)) record_status(result, *status);
  if (result.timed_out) {
    result.exited = false;
    result.exit_status = -1;
  }
  return result;
}

bool start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  SpawnAttr attr;
  std::vector<char*> args = argv_pointers(argv);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0].c_str(), actions.get(), attr.get(), args.data(), environ) != 0) {
    return false;
  }
  std::thread([pid] { wait_for(pid); }).detach();
  return true;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    if (runnable(p)) return std::filesystem::path(p);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (runnable(candidate)) return std::filesystem::path(candidate);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace tallyleaf
