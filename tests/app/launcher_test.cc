// The launcher as a real process: options, failure lines, port choice,
// serving, the orderly stop on a termination signal, and loading the window
// module (with stand-in modules the build makes for the tests).
#include "app/launcher/launcher.h"

#include "app/launcher/windows.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/platform/platform.h"
#include "support/app_fixture.h"
#include "support/reader_scratch.h"

namespace tallyleaf::testing {
namespace {

// Runs the launcher binary to its end and returns its status and output. `env` is taken by value,
// so adding TALLYLEAF_CONFIG_DIR here leaves the caller's list unchanged and every run reads
// settings only from the test's own config folder.
RunResult gui(const std::vector<std::string>& args, const std::filesystem::path& config,
              std::vector<std::string> env = {}) {
  env.push_back("TALLYLEAF_CONFIG_DIR=" + config.string());
  return run_program(TALLYLEAF_GUI_BINARY, args, std::filesystem::current_path(), "", env);
}

// A socket listening on 127.0.0.1 at a port the system chose.
struct Occupied {
  // Binding with a zeroed address port asks the kernel to choose a free port, and getsockname
  // reads back which one it chose; ntohs turns it from network byte order. Listening keeps the
  // port taken, so a launcher told to use it finds it busy.
  Occupied() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 1);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port when the test's scope ends, so later tests can get it again.
  ~Occupied() { close(fd); }
  int fd = -1;    // the listening socket
  int port = 0;   // its port
};

class LauncherTest : public AppTest {};

// Checks that --help exits 0 and names each option, and that every bad option exits 2 with the
// usage text on standard error and nothing on standard output. The streamed `args[0]` shows which
// case failed.
TEST_F(LauncherTest, HelpAndBadOptions) {
  RunResult help = gui({"--help"}, config_dir());
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"TallyLeaf GUI", "require the native window", "open in the default browser",
                           "server only; print the URL", "manuscript folder to open at launch",
                           "open the sample project"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  // "80a" is not a number at all, and "70000" is a number but lies above the 16-bit port range, so
  // both must be refused like an unknown flag.
  for (std::vector<std::string> args : {std::vector<std::string>{"--frobnicate"}, {"--port", "80a"},
                                        {"--port", "70000"}}) {
    RunResult bad = gui(args, config_dir());
    EXPECT_EQ(bad.status, 2) << args[0];
    EXPECT_NE(bad.err.find("Usage"), std::string::npos);
    EXPECT_EQ(bad.out, "");
  }
}

// The help must describe notifications in the wording of the system it runs on. On every system
// but macOS, the word "Mac" must not appear anywhere in the help.
TEST_F(LauncherTest, TheNotifyHelpNamesThisSystemsNotifications) {
  RunResult help = gui({"--help"}, config_dir());
  EXPECT_EQ(help.status, 0);
  const bool macos = tallyleaf::platform::is_macos();
  const std::string own = macos ? "with --remind: also show a Mac notification"
                                : "with --remind: also show a desktop notification";
  EXPECT_NE(help.out.find(own), std::string::npos) << help.out;
  if (!macos) {
    EXPECT_EQ(help.out.find("Mac"), std::string::npos) << help.out;
  }
}

// A busy preferred port gives some other positive port. pick_port(0) yields a free port, and
// asking for that same port again returns it unchanged because nothing holds it.
TEST_F(LauncherTest, PickPortTakesThePreferredPortOrAnother) {
  Occupied busy;
  int port = launcher::pick_port(busy.port);
  EXPECT_GT(port, 0);
  EXPECT_NE(port, busy.port);
  int free_port = launcher::pick_port(0);
  EXPECT_EQ(launcher::pick_port(free_port), free_port);
}

// The port was free a moment ago and nothing listens on it, so wait_ready must return false once
// its limit of 0.5 runs out. The tests that expect a server pass 10 instead.
TEST_F(LauncherTest, WaitReadyGivesUpWhenNothingAnswers) {
  int port = launcher::pick_port(0);
  EXPECT_FALSE(launcher::wait_ready("http://127.0.0.1:" + std::to_string(port), 0.5));
}

// Starts the launcher with `args`, waits for its "running at" line, and
// answers its output so far and its process id.
struct Running {
  // Stays -1 until fork sets it; in the child it is 0.
  pid_t pid = -1;    // the launcher
  int out_fd = -1;   // its standard output
  std::string out;   // what it printed so far
};

// Forks the launcher with its standard output on a pipe, with the test's config folder, and with
// no display variables, so no graphical session is seen. The parent reads until the "(Ctrl+C to
// quit)" marker arrives or the pipe ends. The read end stays open in the returned Running until
// stop_gui, so the launcher can keep printing without its writes failing.
Running start_gui(const std::vector<std::string>& args, const std::filesystem::path& config,
                  const std::vector<std::pair<std::string, std::string>>& env = {}) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  Running r;
  r.pid = fork();
  if (r.pid == 0) {
    // Only standard output goes into the pipe; standard error stays with the test process, so only
    // stdout lines can be checked.
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    setenv("TALLYLEAF_CONFIG_DIR", config.c_str(), 1);
    // The extra `env` pairs are set after these unsets, so a caller could still bring a display
    // variable back.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // execv wants non-const char pointers. The strings stay valid because `args` lives on in the
    // child until the exec.
    std::vector<char*> argv{const_cast<char*>(TALLYLEAF_GUI_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(TALLYLEAF_GUI_BINARY, argv.data());
    // If execv fails, _exit ends the child at once with 127, so it does not run the test process's
    // exit handlers or go on with the tests.
    _exit(127);
  }
  // The parent must close its copy of the write end. Otherwise read would never see end of file,
  // and a launcher that died before its ready line would leave the loop blocked forever.
  close(pipe_fds[1]);
  r.out_fd = pipe_fds[0];
  char buf[512];
  // A single read may bring part of a line or several lines, so the loop keeps appending until the
  // marker appears or read returns 0 or an error.
  while (r.out.find("(Ctrl+C to quit)") == std::string::npos) {
    ssize_t n = read(r.out_fd, buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  return r;
}

// Sends `sig`, waits for the launcher to end, and closes the pipe. It returns the exit code, or -1
// when a signal killed the process, so a 0 shows the launcher caught the signal and exited on its
// own.
int stop_gui(Running& r, int sig) {
  kill(r.pid, sig);
  int status = 0;
  waitpid(r.pid, &status, 0);
  close(r.out_fd);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks for a port that is taken. The launcher must report the substitute port, serve the given
// folder there, and exit with 0 on SIGTERM.
TEST_F(LauncherTest, ServesOnASubstitutePortAndStopsInOrderOnTerm) {
  Occupied busy;
  auto book = make_book("Book", 2);
  Running r = start_gui({"--no-open", "--port", std::to_string(busy.port), "-d", book.string()}, config_dir());
  ASSERT_NE(r.out.find("Port " + std::to_string(busy.port) + " is busy; using "), std::string::npos) << r.out;
  size_t at = r.out.find("TallyLeaf running at http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << r.out;
  int port = std::stoi(r.out.substr(at + 38));
  EXPECT_NE(port, busy.port);
  EXPECT_TRUE(launcher::wait_ready("http://127.0.0.1:" + std::to_string(port), 10));
  httplib::Client client("127.0.0.1", port);
  Json info = body_of(client.Get("/api/project/current"));
  // The project the server reports must be the folder passed with -d.
  EXPECT_EQ(info["root_dir"], book.string());
  EXPECT_EQ(stop_gui(r, SIGTERM), 0);
}

// A folder with no chapters gives an error line naming the path and the folder's own name, yet the
// server still starts and SIGINT still ends it with 0.
TEST_F(LauncherTest, AFolderWithoutChaptersIsReportedAndTheRunGoesOn) {
  std::filesystem::create_directories(work_.path() / "Empty");
  const std::string dir = (work_.path() / "Empty").string();
  Running r = start_gui({"--no-open", "--port", "0", "-d", dir}, config_dir());
  EXPECT_NE(r.out.find("Could not open " + dir + ": No chapter files found in 'Empty'."), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("TallyLeaf running at"), std::string::npos);
  EXPECT_EQ(stop_gui(r, SIGINT), 0);
}

// With --demo, the nonexistent -d folder must never be tried. Because start_gui removes the
// display variables, the window falls back to the browser and says so.
TEST_F(LauncherTest, TheDemoWinsOverAFolderAndNativeFallsBackToTheBrowser) {
  Running r = start_gui({"--demo", "-d", "/no/such/folder", "--port", "0"}, config_dir());
  EXPECT_EQ(r.out.find("Could not open"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("opens in your browser instead"), std::string::npos) << r.out;
  size_t at = r.out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos);
  int port = std::stoi(r.out.substr(at + 17));
  ASSERT_TRUE(launcher::wait_ready("http://127.0.0.1:" + std::to_string(port), 10));
  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(body_of(client.Get("/api/project/current"))["demo"], true);
  EXPECT_EQ(stop_gui(r, SIGTERM), 0);
}

// With --native, a window that cannot be loaded ends the run with status 1 instead of falling back
// to the browser. The explanation and an install command go to standard output.
TEST_F(LauncherTest, RequiringTheNativeWindowWithoutTheToolkitFails) {
  RunResult r = gui({"--native", "--port", "0"}, config_dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("The native window needs GTK 3 and WebKit2GTK"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sudo apt-get install"), std::string::npos);
}

// With the variable unset, the module path is tallyleaf-windows.so in the folder of the running
// executable, found through /proc/self/exe. When the variable is set, its value is used as it
// stands. The inner block restores the variable before the next override.
TEST(WindowModule, IsFoundBesideTheProgramUnlessTheEnvironmentNamesOne) {
  {
    EnvOverride unset("TALLYLEAF_WINDOWS_MODULE", std::nullopt);
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(launcher::window_module_path(), self.parent_path() / "tallyleaf-windows.so");
  }
  EnvOverride named("TALLYLEAF_WINDOWS_MODULE", "/opt/windows.so");
  EXPECT_EQ(launcher::window_module_path(), "/opt/windows.so");
}

// Each case loads one file, with STAND_IN_REFUSE set or unset. The cases cover a missing file, a
// library that loads but has no module table (libm), a module whose table has another version, a
// module that refuses, and one that is taken. Only the last one must give a table, and its version
// must equal TALLYLEAF_WINDOWS_VERSION.
TEST(WindowModule, OnlyAModuleOfThisVersionThatReadiesTheToolkitIsTaken) {
  struct Case {
    const char* name;                    // what is loaded
    std::filesystem::path path;          // its file
    std::optional<std::string> refusal;  // STAND_IN_REFUSE
    std::string error;                   // the start of the error, empty when it is taken
  };
  const std::vector<Case> cases = {
      {"no file", "/no/such/tallyleaf-windows.so", std::nullopt, "/no/such/tallyleaf-windows.so: cannot open"},
      {"no table", "libm.so.6", std::nullopt, "libm.so.6 is not a TallyLeaf window module"},
      {"another version", TALLYLEAF_WINDOW_STAND_IN_OTHER, std::nullopt,
       std::filesystem::path(TALLYLEAF_WINDOW_STAND_IN_OTHER).filename().string() +
           " is a window module of version 99, and this launcher needs version 1"},
      {"a refusal", TALLYLEAF_WINDOW_STAND_IN, "no display to show windows on", "no display to show windows on"},
      {"taken", TALLYLEAF_WINDOW_STAND_IN, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Passing std::nullopt unsets the variable, so in those cases the module has no refusal text
    // to give.
    EnvOverride refuse("STAND_IN_REFUSE", c.refusal);
    const launcher::WindowModule module = launcher::load_window_module(c.path);
    // Only the start of the error is compared, because the loader's own message follows "cannot
    // open". An empty expected prefix always matches, so the next line checks emptiness on its
    // own.
    EXPECT_EQ(module.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(module.error.empty(), c.error.empty()) << module.error;
    EXPECT_EQ(module.table != nullptr, c.error.empty());
    if (module.table) {
      EXPECT_EQ(module.table->version, TALLYLEAF_WINDOWS_VERSION);
    }
  }
}

// A version mismatch is reported inside the same toolkit sentence, in parentheses, before the
// install hint, and still ends with status 1.
TEST_F(LauncherTest, AModuleOfAnotherVersionIsRefusedLikeAMissingToolkit) {
  RunResult r = gui({"--native", "--port", "0"}, config_dir(),
                    {std::string("TALLYLEAF_WINDOWS_MODULE=") + TALLYLEAF_WINDOW_STAND_IN_OTHER});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("The native window needs GTK 3 and WebKit2GTK, which could not be loaded ("), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("of version 99, and this launcher needs version 1). Install them with: sudo apt-get install"),
            std::string::npos)
      << r.out;
}

// The module writes its steps to STAND_IN_LOG. Whether it refuses (the browser line is printed) or
// takes the window (no browser line), the log must read exactly "loaded\ninit\n", so it was loaded
// and initialised once each.
TEST_F(LauncherTest, ARefusingModuleFallsBackToTheBrowserAndATakenOneIsLoadedOnce) {
  const std::filesystem::path log = work_.path() / "module.log";
  struct Case {
    const char* name;     // the module's answer
    std::string refusal;  // STAND_IN_REFUSE
    bool says_fallback;   // whether the browser line is printed
  };
  for (const Case& c : std::vector<Case>{{"refuses", "no display here", true}, {"takes", "", false}}) {
    SCOPED_TRACE(c.name);
    // Removing the log first keeps the previous case's lines from counting toward this one.
    std::filesystem::remove(log);
    Running r = start_gui({"--port", "0"}, config_dir(),
                          {{"TALLYLEAF_WINDOWS_MODULE", TALLYLEAF_WINDOW_STAND_IN},
                           {"STAND_IN_LOG", log.string()},
                           {"STAND_IN_REFUSE", c.refusal}});
    EXPECT_EQ(r.out.find("opens in your browser instead") != std::string::npos, c.says_fallback) << r.out;
    EXPECT_NE(r.out.find("TallyLeaf running at http://127.0.0.1:"), std::string::npos) << r.out;
    EXPECT_EQ(stop_gui(r, SIGTERM), 0);
    std::ifstream in(log);
    std::stringstream seen;
    seen << in.rdbuf();
    EXPECT_EQ(seen.str(), "loaded\ninit\n");
  }
}

// Both --autosnap and --remind --notify must exit 0 without the log file ever being created.
// Because the module writes to the log as soon as it loads, this shows these jobs never load it.
TEST_F(LauncherTest, TheHeadlessJobsNeverLoadTheWindowModule) {
  const std::filesystem::path log = work_.path() / "module.log";
  auto book = make_book("Book", 1);
  for (std::vector<std::string> args : {std::vector<std::string>{"--autosnap", "-d", book.string()},
                                        {"--remind", "--notify", "-d", book.string()}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = gui(args, config_dir(),
                      {std::string("TALLYLEAF_WINDOWS_MODULE=") + TALLYLEAF_WINDOW_STAND_IN,
                       "STAND_IN_LOG=" + log.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(log));
  }
}

}  // namespace
}  // namespace tallyleaf::testing
