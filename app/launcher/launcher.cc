// The launcher's run: options, the headless jobs, opening a project, the
// port, the server with its readiness wait, the browser or the window, and
// the orderly stop (Control-C or a termination signal) with a last save.
#include "app/launcher/launcher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "app/api/server.h"
#include "app/launcher/headless.h"
#include "app/launcher/windows.h"
#include "app/platform/platform.h"
#include "app/services/autosave.h"
#include "app/services/settings.h"
#include "app/services/state.h"

namespace tallyleaf::launcher {

namespace {

// The parsed command line.
struct Options {
  bool native = false;             // the native window is required
  bool browser = false;            // open the interface in the browser
  bool no_open = false;            // serve only
  int port = DEFAULT_PORT;         // preferred port
  std::optional<std::string> dir;  // folder to open at launch
  bool demo = false;               // open the demo project
  bool remind = false;             // run the reminder and exit
  bool notify = false;             // with remind: also notify
  bool autosnap = false;           // run the nightly save and exit
};

// A process started without standard output or error gets the null device
// there, so printing never fails.
void ensure_std_streams() {
  for (int fd : {1, 2}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
}

std::optional<int> parse_port(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int port = std::stoi(text);
  if (port > 65535) return std::nullopt;
  return port;
}

// The options, or the exit status when the run ends here (help: 0, bad options: 2).
std::variant<Options, int> parse_options(int argc, char** argv) {
  Options opt;
  std::string port_text;
  if (const char* env = std::getenv("TALLYLEAF_PORT"); env && *env) port_text = env;
  std::string dir;
  CLI::App app{"TallyLeaf GUI", "tallyleaf-gui"};
  app.add_flag("--native", opt.native, "require the native window");
  app.add_flag("--browser", opt.browser, "open in the default browser");
  app.add_flag("--no-open", opt.no_open, "server only; print the URL");
  app.add_option("--port", port_text)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-d,--dir", dir, "manuscript folder to open at launch")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_flag("--demo", opt.demo, "open the sample project");
  app.add_flag("--remind", opt.remind,
               "say what is left of today's word target and exit (the reminder job runs this)");
  app.add_flag("--notify", opt.notify,
               platform::is_macos() ? "with --remind: also show a Mac notification"
                                    : "with --remind: also show a desktop notification");
  app.add_flag("--autosnap", opt.autosnap,
               "record today's totals for the manuscript (-d, or the last one opened) and exit");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help() << std::flush;
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "tallyleaf-gui: " << e.what() << "\n" << app.help() << std::flush;
    return 2;
  }
  if (!port_text.empty()) {
    std::optional<int> port = parse_port(port_text);
    if (!port) {
      std::cerr << "tallyleaf-gui: the port must be a whole number from 0 to 65535, not '" << port_text << "'.\n"
                << app.help() << std::flush;
      return 2;
    }
    opt.port = *port;
  }
  if (app.count("--dir")) opt.dir = dir;
  return opt;
}

void autosave_on_exit() {
  try {
    app::autosave_quietly("close");
  } catch (...) {
    // Quitting is never blocked by the last save.
  }
}

}  // namespace

void say(const std::string& msg) { std::cout << msg << std::endl; }

int pick_port(int preferred) {
  for (int candidate : {preferred, 0}) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) continue;
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(candidate));
    inet_pton(AF_INET, HOST, &addr.sin_addr);
    int port = -1;
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      socklen_t len = sizeof addr;
      if (getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
    }
    close(sock);
    if (port >= 0) return port;
  }
  return -1;
}

bool wait_ready(const std::string& url, double timeout_s) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
  while (Clock::now() < deadline) {
    httplib::Client client(url);
    client.set_connection_timeout(1);
    client.set_read_timeout(1);
    client.set_write_timeout(1);
    if (auto res = client.Get("/health"); res && res->status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return false;
}

int launcher_main(int argc, char** argv) {
  ensure_std_streams();
  auto parsed = parse_options(argc, argv);
  if (std::holds_alternative<int>(parsed)) return std::get<int>(parsed);
  const Options opt = std::get<Options>(parsed);
  app::init_service();

  if (opt.autosnap) return run_autosnap(opt.dir);
  if (opt.remind) return run_remind(opt.dir, opt.notify);

  // The signals that stop the server are taken by one thread of their own, so
  // the stop runs as ordinary code, never inside a signal handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (opt.demo) {
    app::open_demo();
  } else if (opt.dir) {
    try {
      app::open_project(*opt.dir);
    } catch (const app::ServiceError& e) {
      say("Could not open " + *opt.dir + ": " + e.detail());
    }
  }

  std::string mode = opt.no_open ? "server" : opt.browser ? "browser" : "native";
  if (mode == "native") {
    // The windows are a separately built module, so the launcher starts where the toolkit is missing.
    const WindowModule windows = load_window_module(window_module_path());
    if (!windows.table) {
      if (opt.native) {
        say("The native window needs GTK 3 and WebKit2GTK, which could not be loaded (" + windows.error +
            "). Install them with: sudo apt-get install libgtk-3-0 libwebkit2gtk-4.1-0");
        return 1;
      }
      say("The window toolkit (GTK 3 with WebKit2GTK) is not installed, so TallyLeaf opens in your browser instead.");
      mode = "browser";
    } else {
      // The window module exists but the windows are still to come: the browser serves.
      mode = "browser";
    }
  }

  const int port = pick_port(opt.port);
  if (port < 0) {
    std::cerr << "Could not find a free local port." << std::endl;
    return 1;
  }
  if (port != opt.port && opt.port != 0) say("Port " + std::to_string(opt.port) + " is busy; using " + std::to_string(port) + ".");
  const std::string url = std::string("http://") + HOST + ":" + std::to_string(port);

  std::shared_ptr<httplib::Server> server = api::make_server(api::interface_folder());
  std::thread([server, stop_signals] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    // A signal that comes before the server listens stops it once it does.
    while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server->stop();
  }).detach();

  if (mode == "browser" && platform::desktop().has_display()) {
    std::thread([url] {
      if (wait_ready(url)) platform::desktop().open(url);
    }).detach();
  }
  say("TallyLeaf running at " + url + "  (Ctrl+C to quit)");
  bool served = api::run_server(*server, HOST, port);
  autosave_on_exit();
  if (!served) {
    std::cerr << "The server could not listen on " << url << "." << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace tallyleaf::launcher
