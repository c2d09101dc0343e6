// The one local server of the desktop application: the JSON API under /api,
// /health, and the built web interface at the root path.
//
// Requests pass, outermost first: cross-origin sharing (granted only to the
// interface's development server), the host check (only "localhost" and
// "127.0.0.1" are answered, which defeats DNS rebinding), the request guard
// (another web site's page may not drive the API from the writer's browser),
// then routing: /health, the route groups, and last the interface's files.
// Every answer produced behind the guard carries the security headers.
#ifndef TALLYLEAF_APP_API_SERVER_H_
#define TALLYLEAF_APP_API_SERVER_H_

#include <httplib.h>

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tallyleaf::api {

// The origins of the interface's development server, accepted cross-origin.
inline constexpr std::array<const char*, 2> DEV_ORIGINS = {"http://localhost:5173", "http://127.0.0.1:5173"};
// The largest request body accepted.
inline constexpr size_t MAX_BODY_BYTES = 1 << 20;
// Worker threads: enough that a few slow clients never starve the interface.
inline constexpr size_t WORKER_THREADS = 16;

// The folder of the built interface: TALLYLEAF_STATIC, else "frontend_dist"
// in the packaged application's resources, else "frontend/dist" beside the
// folder of the program; the first holding a regular index.html wins.
std::optional<std::filesystem::path> interface_folder();

// The configured server: guard, headers, routes, interface files. `ui`
// absent serves the API only.
std::unique_ptr<httplib::Server> make_server(const std::optional<std::filesystem::path>& ui);

// Runs the server on host:port until stopped: the start hook (the folder
// watcher) before the first request, the stop hook (watcher stopped, last
// save) after the last. False when the port cannot be bound.
bool run_server(httplib::Server& server, const std::string& host, int port);

}  // namespace tallyleaf::api

#endif  // TALLYLEAF_APP_API_SERVER_H_
