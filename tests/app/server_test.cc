// The server's layers: host check, request guard, security headers, error
// mapping, declared fields, and the interface's files.
#include "app/api/server.h"

#include <gtest/gtest.h>

#include "app/services/state.h"
#include "support/app_fixture.h"

namespace tallyleaf::testing {
namespace {

// Each test talks over HTTP to its own LiveServer, reached through server_.client().
class ServerTest : public AppTest {
 protected:
  LiveServer server_;
};

// One row of the guard table. Host and Origin may hold "{own}" or "{port}", filled at run time
// because the server's address and port are known only once it runs.
struct GuardCase {
  const char* name;       // what the case shows
  const char* method;     // GET, POST or PUT
  const char* host;       // Host header; "{own}" is the server's own 127.0.0.1:port
  const char* origin;     // Origin header, or nullptr
  const char* fetch_site; // Sec-Fetch-Site header, or nullptr
  int status;             // expected status
  bool secured;           // whether the security headers are expected
};

// The method picks the route: GET asks /api/project/current, PUT sends "{}" to /api/exclude, and
// anything else POSTs to /api/project/close. Bad hosts get 400, origin refusals get 403, and
// neither refusal carries the security headers.
TEST_F(ServerTest, GuardTable) {
  const GuardCase cases[] = {
      {"same origin post", "POST", "{own}", "http://{own}", nullptr, 200, true},
      {"origin names the address, host names localhost", "POST", "localhost:{port}", "http://{own}", nullptr, 403,
       false},
      {"foreign origin", "POST", "{own}", "http://evil.example", nullptr, 403, false},
      {"origin that begins with the own one", "POST", "{own}", "http://{own}.attacker.example", nullptr, 403, false},
      {"null origin", "GET", "{own}", "null", nullptr, 403, false},
      {"dev origin, any port", "POST", "localhost:9999", "http://localhost:5173", nullptr, 200, true},
      {"second dev origin", "GET", "{own}", "http://127.0.0.1:5173", nullptr, 200, true},
      {"cross-site post without origin", "POST", "{own}", nullptr, "cross-site", 403, false},
      {"cross-site get without origin", "GET", "{own}", nullptr, "cross-site", 200, true},
      {"cross-site put without origin", "PUT", "{own}", nullptr, "cross-site", 403, false},
      {"same-site post without origin", "POST", "{own}", nullptr, "same-site", 200, true},
      {"foreign host", "GET", "evil.example:{port}", nullptr, nullptr, 400, false},
      {"rebinding host without port", "GET", "attacker.test", nullptr, nullptr, 400, false},
      {"host that begins with localhost", "GET", "localhost.attacker.example:{port}", nullptr, nullptr, 400, false},
      {"host that begins with the address", "GET", "127.0.0.1.nip.io:{port}", nullptr, nullptr, 400, false},
      {"localhost without port", "GET", "localhost", nullptr, nullptr, 200, true},
  };
  const std::string own = server_.host();
  const std::string port = std::to_string(server_.port());
  auto fill = [&](std::string text) {
    // Every occurrence is replaced, using 5 characters for "{own}" and 6 for "{port}". The loop
    // ends because the inserted text holds no placeholder.
    for (size_t at; (at = text.find("{own}")) != std::string::npos;) text.replace(at, 5, own);
    for (size_t at; (at = text.find("{port}")) != std::string::npos;) text.replace(at, 6, port);
    return text;
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The Host header is set in every case so that the row, not the client, decides what the
    // server sees.
    httplib::Headers headers{{"Host", fill(c.host)}};
    if (c.origin) headers.emplace("Origin", fill(c.origin));
    // Header names are case-insensitive in HTTP, so the lowercase name still reaches the guard.
    if (c.fetch_site) headers.emplace("sec-fetch-site", c.fetch_site);
    auto client = server_.client();
    httplib::Result res = std::string(c.method) == "GET"
                              ? client->Get("/api/project/current", headers)
                          : std::string(c.method) == "PUT"
                              ? client->Put("/api/exclude", headers, "{}", "application/json")
                              : client->Post("/api/project/close", headers, "", "application/json");
    // A missing response stops the test, since the status and header checks below would read
    // nothing.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // Passing requests carry both security headers, while refused ones carry neither.
    EXPECT_EQ(res->has_header("Content-Security-Policy"), c.secured);
    EXPECT_EQ(res->has_header("X-Frame-Options"), c.secured);
    // Every 403, whether caused by a foreign, prefixed or null origin or by a cross-site write,
    // gives the same JSON detail.
    if (c.status == 403) {
      EXPECT_EQ(body_of(res), Json({{"detail", "Cross-origin requests are not allowed."}}));
    }
  }
}

// The paths cover the health check, an API route, an unknown API path and a static file. All four
// headers appear on each answer, including 404s.
TEST_F(ServerTest, EveryAnswerBehindTheGuardCarriesTheSecurityHeaders) {
  auto client = server_.client();
  for (const char* path : {"/health", "/api/data", "/api/nothing-here", "/index.html"}) {
    SCOPED_TRACE(path);
    auto res = client->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
    // Only the frame-ancestors part of the policy is pinned, so the rest of the policy can change
    // without breaking this test.
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  }
}

// A preflight from the development origin gets 204 with that origin and the requested headers
// echoed back, but no credentials permission and none of the security headers.
TEST_F(ServerTest, PreflightFromTheDevelopmentServerIsAnsweredWithoutSecurityHeaders) {
  auto client = server_.client();
  httplib::Request req;
  req.method = "OPTIONS";
  req.path = "/api/settings";
  req.headers = {{"Origin", "http://localhost:5173"},
                 {"Access-Control-Request-Method", "POST"},
                 {"Access-Control-Request-Headers", "content-type"}};
  auto res = client->send(req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 204);
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "http://localhost:5173");
  EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "content-type");
  // No Allow-Credentials header means the browser will not send cookies on the cross-origin
  // request.
  EXPECT_FALSE(res->has_header("Access-Control-Allow-Credentials"));
  EXPECT_FALSE(res->has_header("Content-Security-Policy"));
}

TEST_F(ServerTest, HealthAnswersTheAppAndVersion) {
  auto res = server_.client()->Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(body_of(res), Json({{"status", "ok"}, {"app", "TallyLeaf"}, {"version", "0.9.6"}}));
}

// Unknown API paths answer 404 as JSON, with Content-Type exactly "application/json" and no
// charset, for GET, POST and DELETE alike.
TEST_F(ServerTest, UnknownApiPathsAnswerJsonNotFound) {
  auto client = server_.client();
  std::vector<httplib::Result> answers;
  answers.push_back(client->Get("/api/nope"));
  answers.push_back(client->Post("/api/nope", "{}", "application/json"));
  answers.push_back(client->Delete("/api/project/nope"));
  for (const httplib::Result& res : answers) {
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(body_of(res), Json({{"detail", "Not found."}}));
  }
}

// One request that should be rejected. "says" need only appear somewhere in the 422 detail.
struct FieldCase {
  const char* path;  // route
  const char* body;  // request body
  const char* says;  // part of the 422 detail
};

// The cases cover a missing required key, a string or a fraction where a whole number is due, a
// string for a boolean, a string for day_start (which also allows null), a non-object body and
// unparsable text.
TEST_F(ServerTest, DeclaredFieldsThatDoNotFitAnswer422AndChangeNothing) {
  const FieldCase cases[] = {
      {"/api/settings", R"({"chapters": 10, "min": 1, "max": 2})", "'pattern' is required"},
      {"/api/settings", R"({"chapters": "ten", "min": 1, "max": 2, "pattern": "*.md"})",
       "'chapters' must be a whole number"},
      {"/api/settings", R"({"chapters": 1.5, "min": 1, "max": 2, "pattern": "*.md"})",
       "'chapters' must be a whole number"},
      {"/api/settings", R"({"chapters": 1, "min": 1, "max": 2, "pattern": "*.md", "headings": "yes"})",
       "'headings' must be true or false"},
      {"/api/settings", R"({"chapters": 1, "min": 1, "max": 2, "pattern": "*.md", "day_start": "6"})",
       "'day_start' must be a whole number or null"},
      {"/api/settings/theme", "{}", "'theme' is required"},
      {"/api/project/open", R"({"path": 5})", "'path' must be a text"},
      {"/api/project/open", "[1, 2]", "must be a JSON object"},
      {"/api/project/open", "{not json", "not valid JSON"},
  };
  auto client = server_.client();
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body);
    auto res = client->Post(c.path, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    // The full body is printed on failure so a wrong detail can be read.
    EXPECT_NE(body_of(res)["detail"].get<std::string>().find(c.says), std::string::npos) << res->body;
  }
  // No configuration file appears, so every rejection happened before anything was saved.
  EXPECT_FALSE(std::filesystem::exists(config_path()));
}

TEST_F(ServerTest, ServiceErrorsAnswerTheirStatusWithDetailAndData) {
  auto client = server_.client();
  // Theme names are case-sensitive: "Night" is refused with 400 and only a detail.
  auto res = client->Post("/api/settings/theme", R"({"theme": "Night"})", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(body_of(res), Json({{"detail", "Unknown theme."}}));

  std::filesystem::path empty = work_.path() / "Empty";
  std::filesystem::create_directories(empty);
  // "Empty" holds no chapters itself, but its Drafts subfolder holds three, which should come back
  // as a suggestion.
  make_book("Empty/Drafts", 3);
  res = client->Post("/api/project/open", Json({{"path", empty.string()}}).dump(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  Json body = body_of(res);
  std::vector<std::string> keys;
  // items() walks the keys in the order the body holds them, so this pins the order of the fields
  // after "detail".
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"detail", "reason", "folder", "name", "pattern", "suggestions",
                                            "other_files", "unreadable", "formats"}));
  EXPECT_EQ(body["detail"], "No chapter files found in 'Empty'.");
  EXPECT_EQ(body["suggestions"][0]["name"], "Drafts");
}

TEST_F(ServerTest, BodiesOverTheLimitAndHugePathsAreRefused) {
  auto client = server_.client();
  // 2 << 20 is 2,097,152 bytes of spaces, over the body limit, so the server answers 413 before
  // any JSON is read.
  auto res = client->Post("/api/project/open", std::string(2 << 20, ' '), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  // The path is 102,400 'a's after the slash, and any status from 400 up passes.
  res = client->Get(("/" + std::string(100 * 1024, 'a')).c_str());
  ASSERT_TRUE(res);
  EXPECT_GE(res->status, 400);
  // The server still answers.
  res = server_.client()->Get("/health");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// The ui folder gets an index, an asset and a help index. A secret file sits outside ui, and two
// symbolic links lead out of it. The server is made last so it is rooted at ui with everything
// already in place.
class InterfaceFilesTest : public AppTest {
 protected:
  InterfaceFilesTest() {
    work_.write("ui/index.html", "<!doctype html><title>TallyLeaf</title>");
    work_.write("ui/assets/app.js", "console.log(1)");
    work_.write("ui/help/index.html", "help");
    work_.write("secret.txt", "outside");
    // leak.txt links straight to the outside file, and "up" links to the whole work folder, so
    // /up/secret.txt would reach outside through a folder link.
    std::filesystem::create_symlink(work_.path() / "secret.txt", work_.path() / "ui" / "leak.txt");
    std::filesystem::create_symlink(work_.path(), work_.path() / "ui" / "up");
    server_ = std::make_unique<LiveServer>(work_.path() / "ui");
  }
  std::unique_ptr<LiveServer> server_;
};

// The root and folders answer their index.html with or without a trailing slash. Every way out,
// whether plain or encoded dots, encoded slashes or backslashes, a double slash, or either
// symbolic link, answers 404.
TEST_F(InterfaceFilesTest, ServesFilesAndFolderIndexesButNothingOutside) {
  auto client = server_->client();
  struct Case {
    const char* path;  // request path
    int status;        // expected status
    const char* body;  // expected body when 200
  } cases[] = {
      {"/", 200, "<!doctype html><title>TallyLeaf</title>"},
      {"/index.html", 200, "<!doctype html><title>TallyLeaf</title>"},
      {"/assets/app.js", 200, "console.log(1)"},
      {"/help", 200, "help"},
      {"/help/", 200, "help"},
      {"/missing.js", 404, nullptr},
      {"/../secret.txt", 404, nullptr},
      {"/assets/%2e%2e/%2e%2e/secret.txt", 404, nullptr},
      {"/%2e%2e%2fsecret.txt", 404, nullptr},
      {"//etc/passwd", 404, nullptr},
      {"/leak.txt", 404, nullptr},
      {"/up/secret.txt", 404, nullptr},
      {"/assets/..%5c..%5csecret.txt", 404, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client->Get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.body) {
      EXPECT_EQ(res->body, c.body);
    }
  }
  // These calls are not checked for success because the same paths passed in the table above.
  auto res = client->Get("/assets/app.js");
  // Both asset and page types carry a utf-8 charset.
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  res = client->Get("/");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

// Even when an interface folder is served, an unknown API path answers the JSON 404 rather than
// the index page.
TEST_F(InterfaceFilesTest, ApiPathsNeverAnswerTheInterfacePage) {
  auto res = server_->client()->Get("/api/unknown/thing");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(body_of(res), Json({{"detail", "Not found."}}));
}

// The folder named by TALLYLEAF_STATIC is used only when it holds index.html. For a folder without
// one, the test only requires that this folder is not returned.
TEST_F(AppTest, TheInterfaceFolderComesFromTheEnvironmentWhenItHoldsAnIndex) {
  work_.write("with/index.html", "x");
  std::filesystem::create_directories(work_.path() / "without");
  setenv("TALLYLEAF_STATIC", (work_.path() / "with").c_str(), 1);
  EXPECT_EQ(api::interface_folder(), work_.path() / "with");
  setenv("TALLYLEAF_STATIC", (work_.path() / "without").c_str(), 1);
  EXPECT_NE(api::interface_folder(), std::optional<std::filesystem::path>(work_.path() / "without"));
  // The variable is removed so later tests see the default lookup.
  unsetenv("TALLYLEAF_STATIC");
}

}  // namespace
}  // namespace tallyleaf::testing
