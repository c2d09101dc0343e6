// `tallyleaf-gui`: the desktop entry point. It parses its options, runs a
// headless job and exits, or opens a folder or the demo, starts the local
// server on a free loopback port and shows the interface (native window,
// browser, or nothing).
#ifndef TALLYLEAF_APP_LAUNCHER_LAUNCHER_H_
#define TALLYLEAF_APP_LAUNCHER_LAUNCHER_H_

#include <string>

namespace tallyleaf::launcher {

inline constexpr int DEFAULT_PORT = 8765;
inline constexpr const char* HOST = "127.0.0.1";

// Writes one line to standard output and flushes it at once.
void say(const std::string& msg);

// A free port: `preferred` if it can be bound, else one the system assigns;
// -1 when neither can be bound.
int pick_port(int preferred);

// Whether "{url}/health" answers 200 before `timeout_s` seconds pass.
bool wait_ready(const std::string& url, double timeout_s = 20.0);

// A whole run; the process exit status.
int launcher_main(int argc, char** argv);

}  // namespace tallyleaf::launcher

#endif  // TALLYLEAF_APP_LAUNCHER_LAUNCHER_H_
