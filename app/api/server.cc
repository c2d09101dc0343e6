// The server: the layers in front of the routes, the health route, the
// interface's files, and the start and stop hooks.
#include "app/api/server.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/api/routes.h"
#include "app/services/state.h"
#include "app/services/watcher.h"

namespace tallyleaf::api {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRefusedMark = "X-TallyLeaf-Refused";

// The security headers of every answer produced behind the guard.
constexpr std::array<std::pair<const char*, const char*>, 4> kSecurityHeaders = {{
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; img-src 'self' data: "
     "blob:; font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; "
     "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
}};

bool is_dev_origin(const std::string& origin) {
  return std::any_of(DEV_ORIGINS.begin(), DEV_ORIGINS.end(), [&](const char* o) { return origin == o; });
}

// The Host header's name without its port ("" when absent or malformed).
std::string host_name(const std::string& host) {
  if (host.empty() || host[0] == '[') return "";  // IPv6 literals are never ours
  size_t colon = host.rfind(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

void refuse(httplib::Response& res, int status, const std::string& detail) {
  res.status = status;
  res.set_content(Json{{"detail", detail}}.dump(), "application/json");
  res.set_header(kRefusedMark, "1");
}

httplib::Server::HandlerResponse front_layers(const httplib::Request& req, httplib::Response& res) {
  const std::string origin = req.get_header_value("Origin");
  const bool dev = req.has_header("Origin") && is_dev_origin(origin);
  // 1. Cross-origin sharing, for the development server only.
  if (dev) {
    res.set_header("Access-Control-Allow-Origin", origin);
    res.set_header("Vary", "Origin");
    if (req.method == "OPTIONS") {
      std::string methods = req.get_header_value("Access-Control-Request-Method");
      std::string headers = req.get_header_value("Access-Control-Request-Headers");
      res.set_header("Access-Control-Allow-Methods", methods.empty() ? "GET, POST, PUT, DELETE, OPTIONS" : methods);
      if (!headers.empty()) res.set_header("Access-Control-Allow-Headers", headers);
      res.set_header("Access-Control-Max-Age", "600");
      res.status = 204;
      res.set_header(kRefusedMark, "1");  // a preflight answer carries no security headers
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  // 2. Only the loopback names are answered.
  const std::string name = host_name(req.get_header_value("Host"));
  if (name != "localhost" && name != "127.0.0.1") {
    refuse(res, 400, "This server answers only requests for localhost or 127.0.0.1.");
    return httplib::Server::HandlerResponse::Handled;
  }
  // 3. The request guard: another site's page may not drive the API.
  if (req.has_header("Origin")) {
    const std::string own = "http://" + req.get_header_value("Host");
    if (origin != own && !dev) {
      refuse(res, 403, "Cross-origin requests are not allowed.");
      return httplib::Server::HandlerResponse::Handled;
    }
  } else {
    // Header names compare without regard to case.
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    if (site == "cross-site" && req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") {
      refuse(res, 403, "Cross-origin requests are not allowed.");
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  // 4. A request that gives neither a length nor a transfer encoding has an
  // empty body (as `curl -X POST` sends it). Told nothing, the server would
  // wait for the body until the connection closed or timed out, and then
  // refuse the request as unreadable. The request is the server's own
  // object, read after this layer, so its headers may be completed here.
  if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
    const_cast<httplib::Request&>(req).headers.emplace("Content-Length", "0");
  }
  return httplib::Server::HandlerResponse::Unhandled;
}

void add_security_headers(const httplib::Request&, httplib::Response& res) {
  if (res.has_header(kRefusedMark)) {
    res.headers.erase(kRefusedMark);
    return;
  }
  for (const auto& [name, value] : kSecurityHeaders) {
    if (!res.has_header(name)) res.set_header(name, value);
  }
}

const char* content_type(const fs::path& file) {
  static const std::array<std::pair<const char*, const char*>, 16> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

// The file of the interface folder that a request path names, or nothing:
// never outside the folder, whatever the path holds (".." steps, absolute
// parts, symbolic links that lead out).
std::optional<fs::path> resolve_static(const fs::path& root, const std::string& request_path) {
  if (request_path.empty() || request_path[0] != '/') return std::nullopt;
  if (request_path.find('\0') != std::string::npos || request_path.find('\\') != std::string::npos) {
    return std::nullopt;
  }
  fs::path relative;
  std::istringstream parts(request_path.substr(1));
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    relative /= part;
  }
  std::error_code ec;
  fs::path candidate = root / relative;
  if (fs::is_directory(candidate, ec)) candidate /= "index.html";
  fs::path real = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  const fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  auto [mismatch, unused] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (mismatch != base.end()) return std::nullopt;
  return real;
}

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content(Json{{"detail", "Not found."}}.dump(), "application/json");
}

void serve_interface(const std::optional<fs::path>& root, const httplib::Request& req, httplib::Response& res) {
  if (req.path == "/api" || req.path.starts_with("/api/") || !root) return not_found(res);
  std::optional<fs::path> file = resolve_static(*root, req.path);
  if (!file) return not_found(res);
  std::ifstream in(*file, std::ios::binary);
  if (!in) return not_found(res);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The page itself is looked at again on every load; its assets carry content hashes.
  res.set_header("Cache-Control", file->filename() == "index.html" ? "no-cache" : "max-age=3600");
  res.set_content(std::move(bytes), content_type(*file));
}

httplib::Server::HandlerResponse error_body(const httplib::Request&, httplib::Response& res) {
  if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
  std::string detail;
  switch (res.status) {
    case 400: detail = "The request could not be read."; break;
    case 404: detail = "Not found."; break;
    case 405: detail = "That method is not allowed here."; break;
    case 413: detail = "The request is too large."; break;
    case 414: detail = "The request's address is too long."; break;
    default: detail = "The request failed."; break;
  }
  res.set_content(Json{{"detail", detail}}.dump(), "application/json");
  return httplib::Server::HandlerResponse::Handled;
}

fs::path program_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

bool has_index(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / "index.html", ec);
}

}  // namespace

std::optional<fs::path> interface_folder() {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("TALLYLEAF_STATIC"); env && *env) candidates.emplace_back(env);
  const fs::path program = program_folder();
  candidates.push_back(program.parent_path() / "share" / "tallyleaf" / "frontend_dist");
  candidates.push_back(program.parent_path() / "frontend" / "dist");
  for (const fs::path& c : candidates) {
    if (has_index(c)) return c;
  }
  return std::nullopt;
}

std::unique_ptr<httplib::Server> make_server(const std::optional<fs::path>& ui) {
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
  server->set_tcp_nodelay(true);
  // Address reuse only: no other program may share the port (no SO_REUSEPORT).
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_payload_max_length(MAX_BODY_BYTES);
  server->set_keep_alive_timeout(5);
  server->set_read_timeout(10);
  server->set_write_timeout(10);
  server->set_pre_routing_handler(front_layers);
  server->set_post_routing_handler(add_security_headers);
  server->set_error_handler(httplib::Server::HandlerWithResponse(error_body));

  server->Get("/health", [](const httplib::Request&, httplib::Response& res) {
    send_json(res, Json{{"status", "ok"}, {"app", app::APP_NAME}, {"version", app::APP_VERSION}});
  });
  Routes routes(*server);
  register_project_routes(routes);
  register_data_routes(routes);
  register_snapshot_routes(routes);
  register_challenge_routes(routes);
  register_exclude_routes(routes);
  register_export_routes(routes);
  register_history_export_routes(routes);
  register_settings_routes(routes);
  register_history_edit_routes(routes);
  register_extras_routes(routes);
  register_feedback_routes(routes);
  register_reset_routes(routes);

  // Last: the interface's files, and JSON not-found answers for everything else.
  auto fallback = [ui](const httplib::Request& req, httplib::Response& res) { serve_interface(ui, req, res); };
  server->Get(".*", fallback);
  auto api_not_found = [](const httplib::Request&, httplib::Response& res) { not_found(res); };
  server->Post(".*", api_not_found);
  server->Put(".*", api_not_found);
  server->Delete(".*", api_not_found);
  server->Patch(".*", api_not_found);
  return server;
}

bool run_server(httplib::Server& server, const std::string& host, int port) {
  if (!server.bind_to_port(host, port)) return false;
  app::start_watcher();
  bool ok = server.listen_after_bind();
  try {
    app::stop_watcher();
  } catch (...) {
    // The last save never keeps the server from stopping.
  }
  return ok;
}

}  // namespace tallyleaf::api
