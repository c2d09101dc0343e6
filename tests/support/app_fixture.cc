/*
 * AppTest points the service at a private configuration folder, initialises it and empties its
 * shared state. LiveServer runs the real API server on a picked loopback port in a thread of its
 * own, and waits for it to answer before a client is made.
 */
#include "support/app_fixture.h"

#include <stdlib.h>

#include <fmt/format.h>

#include "app/api/server.h"
#include "app/launcher/launcher.h"
#include "app/services/autosave.h"
#include "app/services/state.h"
#include "engine/chapters.h"
#include "engine/json_reader.h"

namespace tallyleaf::testing {

namespace {

void reset_service() {
  // Both shared records are replaced with defaults while the service lock is held.
  app::ServiceLock lock(app::service_lock());
  app::project_state() = app::ProjectState{};
  app::auto_record() = app::AutoRecord{};
}

}  // namespace

AppTest::AppTest() {
  // The variable is set before init_service so that the service finds the private folder; the
  // destructor unsets it rather than restoring an earlier value.
  setenv("TALLYLEAF_CONFIG_DIR", config_.path().c_str(), 1);
  guard_ = std::make_unique<ScopedSettingsFile>(config_.path() / "config.json");
  app::init_service();
  reset_service();
  clear_document_cache();
}

AppTest::~AppTest() {
  reset_service();
  unsetenv("TALLYLEAF_CONFIG_DIR");
}

std::filesystem::path AppTest::make_book(const std::string& name, int count, int words) const {
  std::string text;
  for (int i = 0; i < words; ++i) text += i ? " word" : "word";
  for (int i = 1; i <= count; ++i) work_.write(fmt::format("{}/chap{:02}.md", name, i), text + "\n");
  return work_.path() / name;
}

LiveServer::LiveServer(const std::optional<std::filesystem::path>& ui) : server_(api::make_server(ui)) {
  port_ = launcher::pick_port(0);
  thread_ = std::thread([this] { api::run_server(*server_, launcher::HOST, port_); });
  if (!launcher::wait_ready(fmt::format("http://127.0.0.1:{}", port_), 10)) {
    throw std::runtime_error("the test server did not start");
  }
}

LiveServer::~LiveServer() {
  // stop comes before join so that run_server can return and the join can finish.
  server_->stop();
  thread_.join();
}

std::string LiveServer::host() const { return fmt::format("127.0.0.1:{}", port_); }

std::unique_ptr<httplib::Client> LiveServer::client() const {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
  c->set_connection_timeout(5);
  c->set_read_timeout(30);
  return c;
}

Json body_of(const httplib::Result& res) {
  // No answer gives a null Json; an answer whose body does not parse gives a default-constructed
  // one.
  if (!res) return nullptr;
  std::optional<Json> parsed = parse_json_fast(res->body);
  return parsed ? *parsed : Json();
}

}  // namespace tallyleaf::testing
