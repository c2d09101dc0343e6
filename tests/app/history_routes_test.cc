// The snapshot, autosave, challenge, exclusion, reset and snapshot-editing
// routes through the real server on a loopback port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "app/api/server.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

// Starts the application's server on a loopback port for each test and talks to it over HTTP.
class HistoryRoutesTest : public testing::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    server_ = api::make_server(std::nullopt);
    // Binds to a free port and returns its number; a value of zero or less stops the test.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The listen loop blocks, so it runs on its own thread.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens from the bind on: requests wait in its queue until the loop accepts them.
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    chapter("chap01.md", 300);
    chapter("chap02.md", 200);
  }
  void TearDown() override {
    // The server is stopped first, or the join would wait forever on the blocking listen loop.
    server_->stop();
    thread_.join();
    ServiceTest::TearDown();
  }

  // The answer's status and JSON body.
  struct Answer {
    int status = 0;  // HTTP status
    Json body;       // the parsed body
  };
  // Any method other than GET, POST or PUT is sent as DELETE. With no body, empty text is sent.
  Answer call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt) {
    const std::string text = body ? body->dump() : "";
    httplib::Result r = method == "GET"    ? client_->Get(path)
                        : method == "POST" ? client_->Post(path, text, "application/json")
                        : method == "PUT"  ? client_->Put(path, text, "application/json")
                                           : client_->Delete(path, text, "application/json");
    // A request that gets no answer returns status 0 and a null body.
    if (!r) return {};
    std::optional<Json> parsed = parse_json_fast(r->body);
    // A body that is not JSON comes back as null.
    return {r->status, parsed ? *parsed : Json()};
  }

 private:
  std::unique_ptr<httplib::Server> server_;   // the application's server
  int port_ = 0;                              // its loopback port
  std::thread thread_;                        // runs it
  std::unique_ptr<httplib::Client> client_;   // talks to it
};

TEST_F(HistoryRoutesTest, SnapshotAndAutosaveRoutes) {
  // With no project open, a snapshot is refused with 400, and an automatic save just answers idle.
  Answer a = call("POST", "/api/snapshot", Json::object());
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["detail"], "Open a project first.");
  EXPECT_EQ(call("POST", "/api/snapshot/auto?reason=close").body, (Json{{"status", "idle"}}));

  open_book();
  a = call("POST", "/api/snapshot", Json{{"dry_run", true}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body["status"], "success");
  EXPECT_FALSE(a.body["saved"]);
  EXPECT_EQ(a.body["result"]["total"], 500);
  // A dry_run of the wrong type fails request validation with 422, unlike the 400 refusals the
  // service gives.
  EXPECT_EQ(call("POST", "/api/snapshot", Json{{"dry_run", "yes"}}).status, 422);

  a = call("POST", "/api/snapshot/auto?reason=sideways");
  EXPECT_EQ(a.body["status"], "saved");
  // An unknown reason falls back to "change", but a known one such as "hidden" is kept.
  EXPECT_EQ(a.body["reason"], "change") << "an unknown reason is taken as a change";
  EXPECT_EQ(call("POST", "/api/snapshot/auto?reason=hidden").body["reason"], "hidden");

  Answer status = call("GET", "/api/snapshot/status");
  EXPECT_TRUE(status.body["enabled"]);
  EXPECT_EQ(status.body["last"]["status"], "saved");
  const long long rev = status.body["rev"];

  a = call("PUT", "/api/snapshot/auto/enabled", Json{{"enabled", false}});
  EXPECT_FALSE(a.body["enabled"]);
  // Each change to the setting raises rev by one.
  EXPECT_EQ(a.body["rev"], rev + 1);
  // With autosave switched off, an automatic save answers "off".
  EXPECT_EQ(call("POST", "/api/snapshot/auto").body["status"], "off");
  EXPECT_EQ(call("PUT", "/api/snapshot/auto/enabled", Json::object()).status, 422);

  // In the demo, automatic saves stay idle.
  open_demo();
  EXPECT_EQ(call("POST", "/api/snapshot/auto?reason=close").body, (Json{{"status", "idle"}}));
}

TEST_F(HistoryRoutesTest, ChallengeAndExclusionRoutes) {
  open_book();
  // The challenge runs from five days ago to 25 days ahead, and without a baseline mode its
  // baseline is the current total: 300 + 200 = 500.
  const std::string start = day_before(5), end = day_before(-25);
  Answer a = call("POST", "/api/challenge", Json{{"start", start}, {"end", end}, {"goal", 30000}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, (Json{{"ok", true}}));
  EXPECT_EQ(data_file(CHALLENGE_FILE)["baseline"], 500);

  // The "number" baseline mode without a baseline is a service refusal, 400, whereas a missing end
  // or a text goal fails validation with 422.
  a = call("POST", "/api/challenge",
           Json{{"start", start}, {"end", end}, {"goal", 30000}, {"baseline_mode", "number"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["detail"], "Enter the baseline as a whole number.");
  EXPECT_EQ(call("POST", "/api/challenge", Json{{"start", start}, {"goal", 1}}).status, 422);
  EXPECT_EQ(call("POST", "/api/challenge", Json{{"start", start}, {"end", end}, {"goal", "ten"}}).status, 422);

  // Repeated weekdays are accepted, and the answer includes the count of working days.
  a = call("POST", "/api/challenge/rest", Json{{"rest_weekdays", {6, 6, 5}}});
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.body["ok"]);
  EXPECT_TRUE(a.body["work_days"].is_number_integer());
  EXPECT_EQ(call("POST", "/api/challenge/rest", Json{{"rest_weekdays", {"Sunday"}}}).status, 422);

  a = call("POST", "/api/challenge/manual", Json{{"date", today()}, {"words", 250}});
  EXPECT_EQ(a.body, (Json{{"ok", true}, {"date", today()}, {"words", 250}}));

  // Without "excluded", the call excludes the file. Excluding the last counting chapter is
  // refused, and "excluded": false includes chap02 again.
  EXPECT_EQ(call("PUT", "/api/exclude", Json{{"file", "chap02.md"}}).body, (Json{{"excluded", {"chap02.md"}}}));
  a = call("PUT", "/api/exclude", Json{{"file", "chap01.md"}, {"excluded", true}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["detail"], "At least one chapter has to count.");
  EXPECT_EQ(call("PUT", "/api/exclude", Json{{"file", "chap02.md"}, {"excluded", false}}).body,
            (Json{{"excluded", Json::array()}}));
}

TEST_F(HistoryRoutesTest, ResetAndSnapshotEditingRoutes) {
  open_project(book().string());
  // The new past day is created through the route, and a missing total fails with 422.
  Answer a = call("POST", "/api/extras/snapshot", Json{{"date", day_before(2)}, {"total", 400}});
  EXPECT_EQ(a.body, (Json{{"ok", true}, {"date", day_before(2)}, {"total", 400}, {"created", true}}));
  EXPECT_EQ(call("POST", "/api/extras/snapshot", Json{{"date", day_before(2)}}).status, 422);
  a = call("POST", "/api/extras/snapshot", Json{{"date", today()}, {"total", 1}});
  EXPECT_EQ(a.status, 400);

  EXPECT_EQ(call("DELETE", "/api/extras/snapshot/" + day_before(2)).body, (Json{{"ok", true}, {"date", day_before(2)}}));
  a = call("DELETE", "/api/extras/snapshot/" + day_before(2));
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["detail"], "There is no snapshot for that day.");
  // Deleting today's snapshot goes through the reset, so the next automatic save answers "paused".
  a = call("DELETE", "/api/extras/snapshot/" + today());
  EXPECT_EQ(a.body, (Json{{"removed", {"today's snapshot"}}, {"backups", {".tallyleaf_history.json.bak"}}}));
  EXPECT_EQ(call("POST", "/api/snapshot/auto").body["status"], "paused");

  // Clearing recent folders answers with the now empty list. An unknown reset is refused with 400,
  // and a missing "what" fails with 422.
  EXPECT_EQ(call("POST", "/api/reset", Json{{"what", "recent"}}).body, (Json{{"recent", Json::array()}}));
  a = call("POST", "/api/reset", Json{{"what", "all of it"}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["detail"], "Unknown reset.");
  EXPECT_EQ(call("POST", "/api/reset", Json::object()).status, 422);
  a = call("POST", "/api/reset", Json{{"what", "project-data"}});
  // The project-data reset removes only the history and activity files; the chapters stay.
  EXPECT_EQ(a.body["removed"], Json::array({".tallyleaf_history.json", ".tallyleaf_activity.json"}));
  EXPECT_TRUE(std::filesystem::exists(book() / "chap01.md"));
}

}  // namespace
}  // namespace tallyleaf::app
