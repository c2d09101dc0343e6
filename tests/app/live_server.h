// The application's real server on a free loopback port for one test, and a
// client that talks to it the way the interface does.
#ifndef TALLYLEAF_TESTS_APP_LIVE_SERVER_H_
#define TALLYLEAF_TESTS_APP_LIVE_SERVER_H_

#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/api/server.h"

namespace tallyleaf::testing {

class LiveServer {
 public:
  LiveServer() : server_(api::make_server(std::nullopt)) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no free port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~LiveServer() {
    server_->stop();
    thread_.join();
  }
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // A client of the server that waits at most 30 seconds for an answer.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    return c;
  }

 private:
  std::unique_ptr<httplib::Server> server_;  // the application's server
  int port_ = 0;                             // where it listens
  std::thread thread_;                       // runs it
};

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_APP_LIVE_SERVER_H_
