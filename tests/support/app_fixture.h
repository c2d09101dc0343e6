// Helpers for the desktop application's tests: a service with a private
// configuration folder and nothing open, and the real server on a free
// loopback port with a real client.
#ifndef TALLYLEAF_TESTS_SUPPORT_APP_FIXTURE_H_
#define TALLYLEAF_TESTS_SUPPORT_APP_FIXTURE_H_

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/json_io.h"
#include "support/scoped_settings.h"
#include "support/temp_folder.h"

namespace tallyleaf::testing {

// A test with the service reset: its configuration in a folder of its own
// (TALLYLEAF_CONFIG_DIR), nothing open, a fresh autosave record.
class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // The configuration folder and its config.json.
  std::filesystem::path config_dir() const { return config_.path(); }
  std::filesystem::path config_path() const { return config_.path() / "config.json"; }
  // A folder holding `count` chapters "chap01.md"... of `words` words each.
  std::filesystem::path make_book(const std::string& name, int count, int words = 100) const;

  TempFolder work_;  // for manuscripts and other files

 private:
  TempFolder config_;                        // the configuration folder
  std::unique_ptr<ScopedSettingsFile> guard_;  // puts the configuration file back
  ScopedToday today_;                        // puts the writing day back
};

// The real server on a free loopback port, run on a thread of its own.
class LiveServer {
 public:
  explicit LiveServer(const std::optional<std::filesystem::path>& ui = std::nullopt);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:{port}", the Host header the interface sends.
  std::string host() const;
  // A client of the server with short time-outs.
  std::unique_ptr<httplib::Client> client() const;

 private:
  std::shared_ptr<httplib::Server> server_;  // the server under test
  std::thread thread_;                       // runs it
  int port_ = 0;                             // where it listens
};

// The JSON body of an answer (null when it is not JSON).
Json body_of(const httplib::Result& res);

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_APP_FIXTURE_H_
