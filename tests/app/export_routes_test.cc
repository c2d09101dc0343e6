// Tests of the export, daily log, share, report, archive and feedback routes
// through the application's real server on a loopback port: real requests,
// real answers, real files, and an opener that is missing or hangs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "app/api/download.h"
#include "app/opener.h"
#include "app/services/exports.h"
#include "app/services/feedback.h"
#include "app/services/state.h"
#include "support/app_fixture.h"
#include "support/service_scratch.h"

namespace tallyleaf::api {
namespace {

using testing::FakeOpener;

const char* kJson = "application/json";

Json json_of(const httplib::Result& res) { return Json::parse(res->body); }

// Fixture giving each test a running server on a loopback port and one client for it; members are
// built in declaration order, so the server exists before client_ asks it for a client, and client
// is only a reference into client_.
class RoutesTest : public testing::ServiceTest {
 protected:
  // Writes two chapters of 12 and 30 words and opens the folder as a real project, so the save and
  // reveal routes have somewhere to write; the first title holds a bar so the Markdown escaping
  // shows up in saved files.
  void open_book() {
    chapter("chap01.md", 12, "One | Two");
    chapter("chap02.md", 30);
    app::open_project(book().string(), false);
  }
  testing::LiveServer server;
  std::unique_ptr<httplib::Client> client_ = server.client();
  httplib::Client& client = *client_;
};

// Each case pairs a name with the exact header: slashes, backslashes, quotes and line breaks are
// dropped, a name left as ".." or empty falls back to "download", and a non-ASCII name gets an
// underscore in the plain form plus a percent-encoded UTF-8 filename* form.
TEST(AttachmentDisposition, NamesAreSafeWhateverTheyHold) {
  struct Case {
    const char* name;
    const char* header;
  };
  const std::vector<Case> cases = {
      {"quirelogs.csv", "attachment; filename=\"quirelogs.csv\""},
      {"../../etc/passwd", "attachment; filename=\"....etcpasswd\""},
      {"a\\b\"c\r\nd.md", "attachment; filename=\"abcd.md\""},
      {"..", "attachment; filename=\"download\""},
      {"", "attachment; filename=\"download\""},
      {"Café notes.md", "attachment; filename=\"Caf_ notes.md\"; filename*=UTF-8''Caf%C3%A9%20notes.md"},
  };
  // Streaming the name makes a failing case say which input broke.
  for (const Case& c : cases) EXPECT_EQ(attachment_disposition(c.name), c.header) << c.name;
}

// The demo project feeds every case here, so the counts and totals below are its figures.
TEST_F(RoutesTest, DownloadsAnswerTheTextAsAnAttachment) {
  app::open_demo();
  // The attention scope keeps only chapters outside the word range, and total=false drops the
  // total row, so the body has no TOTAL line.
  auto res = client.Get("/api/export/download?format=md&cols=n,title,words&scope=attention&total=false");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/markdown");
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"quirelogs.md\"");
  const std::vector<std::string> lines = testing::lines_of(res->body);
  ASSERT_EQ(lines.size(), 31u);  // header, alignment, the 29 chapters outside the range
  EXPECT_EQ(lines[0], "| # | Title | Words |");
  // Markdown numbers carry thousands separators, while the CSV below writes raw integers.
  EXPECT_EQ(lines[2], "| 1 | Delivery | 10,489 |");
  EXPECT_EQ(lines[30], "| 33 | Redemption | 2,822 |");

  // With no query at all the route falls back to CSV with file, title, words and not-counted
  // columns plus a total row, every line ending in CRLF.
  res = client.Get("/api/export/download");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/csv");
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"quirelogs.csv\"");
  EXPECT_TRUE(res->body.starts_with("File,Title,Words,Not counted\r\nchap01-delivery.md,Delivery,10489,5610\r\n"));
  EXPECT_TRUE(res->body.ends_with("\r\nTOTAL,,198521,5610\r\n"));

  // A JSON download with a total is an object carrying total_words rather than a bare list.
  res = client.Get("/api/export/download?format=json&cols=words");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->get_header_value("Content-Type"), kJson);
  EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"quirelogs.json\"");
  EXPECT_EQ(Json::parse(res->body)["total_words"], 198521);
}

// No project is open, so the route must refuse before it names any file.
TEST_F(RoutesTest, AFailedDownloadIsAnErrorAnswerNotAFile) {
  auto res = client.Get("/api/export/download?format=md");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // An error answer must carry no attachment header, or a browser would save the message as a file
  // instead of showing it.
  EXPECT_FALSE(res->has_header("Content-Disposition"));
  EXPECT_EQ(json_of(res)["detail"], "Open a project first.");
  // A flag that is neither true nor false gives 422 even with no project open, so input checking
  // comes before the project check.
  res = client.Get("/api/export/download?total=maybe");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 422);
  EXPECT_FALSE(res->has_header("Content-Disposition"));
}

// The preview answers with the record a download is built from, so header, cells, count, name,
// type and text all match what the download would hold.
TEST_F(RoutesTest, ThePreviewIsTheExportRecord) {
  app::open_demo();
  auto res = client.Get("/api/export?cols=words,n&total=true&format=csv");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const Json out = json_of(res);
  EXPECT_EQ(out["header"], Json::array({"Words", "#"}));
  // The count is chapters only; the total row is not counted though it ends rows.
  EXPECT_EQ(out["count"], 33);
  // With only words and #, there is no file or title column to take the label, so the total row
  // holds the sum and an empty # cell.
  EXPECT_EQ(out["rows"].back(), Json::array({198521, ""}));
  EXPECT_EQ(out["filename"], "quirelogs.csv");
  EXPECT_EQ(out["mime"], "text/csv");
  EXPECT_TRUE(out["text"].get<std::string>().ends_with("\r\n198521,\r\n"));
}

TEST_F(RoutesTest, SavingAndShowingBesideTheChapters) {
  open_book();
  // The file goes beside the chapters, named after the format.
  auto res = client.Post("/api/export/save", R"({"format": "md", "cols": "title,words"})", kJson);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json_of(res), (Json{{"name", "quirelogs.md"},
                               {"folder", book().string()},
                               {"path", (book() / "quirelogs.md").string()}}));
  // The bar in the first title is escaped, the untitled chapter shows its file stem, and 12 + 30
  // gives the total of 42, labelled in the title column since no file column was asked for.
  EXPECT_EQ(book_text("quirelogs.md"),
            "| Title | Words |\n| --- | ---: |\n| One \\| Two | 12 |\n| chap02 | 30 |\n| TOTAL | 42 |\n");

  {
    FakeOpener opener("exec sleep 60");  // a file manager that never returns
    res = client.Post("/api/export/reveal", R"({"name": "quirelogs.md"})", kJson);
    ASSERT_TRUE(res);
    // The answer comes back while the opener still sleeps, so the route does not wait for the
    // program to end.
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(json_of(res), (Json{{"ok", true}}));
    EXPECT_EQ(opener.wait_for("arg"), book().string());  // the folder is opened
  }
  {
    // Default-constructed, the fake leaves no opener to find, and the route reports that as a 500
    // with the reason.
    FakeOpener none;
    res = client.Post("/api/export/reveal", R"({"name": "quirelogs.md"})", kJson);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(json_of(res)["detail"],
              "Could not open the folder: No program to open it with was found (xdg-open is not installed).");
  }
  // Only exports the app writes can be shown; a chapter file exists yet is refused with 400.
  res = client.Post("/api/export/reveal", R"({"name": "chap01.md"})", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res)["detail"], "That file can't be shown from here.");
  // An allowed export name that has not been written yet gives 404 rather than 400.
  res = client.Post("/api/export/reveal", R"({"name": "tallyleaf-history.json"})", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(json_of(res)["detail"], "tallyleaf-history.json isn't in your manuscript folder (yet).");
  // A body without a name is invalid input.
  res = client.Post("/api/export/reveal", "{}", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 422);
}

TEST_F(RoutesTest, AFileManagerThatFailsIsReported) {
  open_book();
  auto res = client.Post("/api/export/save", R"({"format": "md"})", kJson);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The opener exits with status 4 at once, and that status is carried into the message.
  FakeOpener opener("exit 4");
  res = client.Post("/api/export/reveal", R"({"name": "quirelogs.md"})", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_EQ(json_of(res)["detail"], "Could not open the folder: xdg-open ended with status 4.");
  // The folder was still handed to the opener even though the opener failed.
  EXPECT_EQ(opener.wait_for("arg"), book().string());
}

// The demo has no folder, so save and reveal give one message and the daily log export another
// about files.
TEST_F(RoutesTest, TheDemoCannotBeSavedOrShown) {
  app::open_demo();
  for (const char* path : {"/api/export/save", "/api/export/reveal"}) {
    auto res = client.Post(path, R"({"name": "quirelogs.csv"})", kJson);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(json_of(res)["detail"],
              "Open a real manuscript folder first: the demo project has no folder to save into.");
  }
  auto res = client.Post("/api/history-export", "{}", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res)["detail"],
            "Open a real manuscript folder first: the demo project has no files to write to.");
}

TEST_F(RoutesTest, TheDailyLogExport) {
  open_book();
  // The format check comes before the snapshot check: xml is refused although no snapshots exist
  // yet.
  auto res = client.Post("/api/history-export", R"({"fmt": "xml"})", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res)["detail"], "Choose CSV or JSON.");
  // An empty body falls back to a default format and so reaches the snapshot check.
  res = client.Post("/api/history-export", "", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res)["detail"], "There are no snapshots to export yet.");
  // One hidden snapshot is enough; the export is written under a visible name and reports one day.
  book_file(".tallyleaf_history.json", R"([{"date": "2026-11-01", "total": 42}])");
  res = client.Post("/api/history-export", R"({"fmt": "json"})", kJson);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json_of(res), (Json{{"path", (book() / "tallyleaf-history.json").string()},
                               {"name", "tallyleaf-history.json"},
                               {"days", 1}}));
  EXPECT_TRUE(fs::is_regular_file(book() / "tallyleaf-history.json"));
}

TEST_F(RoutesTest, ShareTextAndReport) {
  app::open_demo();
  auto res = client.Get("/api/extras/share");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  // The bar has 20 cells with 6 filled: 15,012 of 50,000 is 30%, and 30% of 20 cells is 6.
  EXPECT_EQ(json_of(res)["text"],
            "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%).\n"
            "[######..............]\n"
            "1,203 today, 2-day streak, 3,321 words behind pace.");
  // Both flags turn off their lines, and "0" is read as false just as "false" is.
  res = client.Get("/api/extras/share?bar=false&details=0");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res), (Json{{"text", "November Challenge: day 11 of 30. 15,012 of 50,000 net words (30%)."}}));
  // A flag value that is neither form of true or false is 422.
  res = client.Get("/api/extras/share?bar=sometimes");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 422);

  // GET only renders the report, so saved is false and no name is given.
  res = client.Get("/api/extras/report");
  ASSERT_TRUE(res);
  const Json shown = json_of(res);
  EXPECT_EQ(shown["saved"], false);
  EXPECT_FALSE(shown.contains("name"));
  EXPECT_TRUE(shown["text"].get<std::string>().starts_with("---\ntitle: \"November Challenge: report\"\n"));
  // POST would save the report, which the demo refuses with a hint to copy instead.
  res = client.Post("/api/extras/report", "", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res)["detail"], "The demo project has no folder to save into. Use Copy instead.");
}

// Sends `request` as it is over a connection that stays open, as curl does,
// and gives the answer's status line and body once the whole answer is in.
std::pair<std::string, std::string> exchange(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // A 30-second receive limit keeps a server that never finishes from hanging the test; recv then
  // fails and the loop ends with whatever arrived.
  timeval limit{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If connecting or sending the whole request fails, nothing is read and the empty answer comes
  // back as the status with an empty body.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (;;) {
      // Each pass stops only once the head is complete and the body is as long as Content-Length
      // says, since a kept-open connection is never closed by the server; with the head ending at
      // offset 100 and a length of 15, it needs 119 bytes.
      const size_t head_end = answer.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // The match counts only before the blank line, so body text cannot pose as the header; 16
        // is the length of "Content-Length: ", and stoul stops at the CR after the digits.
        const size_t at = answer.find("Content-Length: ");
        if (at != std::string::npos && at < head_end &&
            answer.size() >= head_end + 4 + std::stoul(answer.substr(at + 16))) {
          break;
        }
      }
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      // Zero means the server closed the connection, negative a timeout or error; either way the
      // answer so far is used.
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  const size_t head_end = answer.find("\r\n\r\n");
  // Without a blank line the partial text is given as the status and the body is empty.
  if (head_end == std::string::npos) return {answer, ""};
  return {answer.substr(0, answer.find("\r\n")), answer.substr(head_end + 4)};
}

TEST_F(RoutesTest, APostWithoutALengthHasAnEmptyBody) {
  app::open_demo();
  // The request has no Content-Length and no body, so the server must take the body as empty and
  // answer instead of waiting for bytes that never come.
  const auto [status, body] =
      exchange(server.port(), "POST /api/extras/archive HTTP/1.1\r\nHost: " + server.host() +
                                  "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  // Parsing without exceptions turns a malformed body into a discarded value that fails the
  // comparison instead of throwing.
  EXPECT_EQ(Json::parse(body, nullptr, false), (Json{{"ok", true}, {"id", "2026-11-01_2026-11-30"}}));
}

TEST_F(RoutesTest, TheArchive) {
  app::open_demo();
  // Archiving the current challenge answers with an id built from its date range.
  auto res = client.Post("/api/extras/archive", "", kJson);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json_of(res), (Json{{"ok", true}, {"id", "2026-11-01_2026-11-30"}}));
  res = client.Get("/api/extras/archive");
  ASSERT_TRUE(res);
  const Json listed = json_of(res);
  EXPECT_EQ(listed["past"], Json::array());  // the stored copy of the current challenge is left out
  EXPECT_EQ(listed["current"]["id"], "2026-11-01_2026-11-30");
  EXPECT_EQ(listed["current"]["current"], true);
  EXPECT_EQ(listed["current"]["net"], 15012);
  // The first delete removes the stored copy; the second finds nothing and gives 400.
  res = client.Delete("/api/extras/archive/2026-11-01_2026-11-30");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res), (Json{{"ok", true}}));
  res = client.Delete("/api/extras/archive/2026-11-01_2026-11-30");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json_of(res)["detail"], "That challenge is not in the archive.");

  // After closing, archive and share both refuse with the same message.
  app::close_project();
  res = client.Get("/api/extras/archive");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res)["detail"], "Open a project first.");
  res = client.Get("/api/extras/share");
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res)["detail"], "Open a project first.");
}

TEST_F(RoutesTest, TheFeedbackComposer) {
  // With open_mail false nothing is launched, so opened is false.
  auto res = client.Post("/api/feedback/compose",
                         R"({"category": "fix", "message": "The alarm plays twice", "area": "Sprints",
                             "open_mail": false})",
                         kJson);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json answer = json_of(res);
  EXPECT_EQ(answer["opened"], false);
  EXPECT_EQ(answer["truncated"], false);
  // The subject is the bracketed category label, the bracketed area, then the message.
  EXPECT_EQ(answer["subject"], "[Fix] (Sprints) The alarm plays twice");
  EXPECT_EQ(answer["body"], "The alarm plays twice");
  EXPECT_EQ(answer["to"], app::feedback_address());

  struct Case {
    const char* body;
    int status;
  };
  // Unknown category, missing, empty or non-text message and a 61-character area fail validation
  // with 422; a message of only blanks passes validation and is refused afterwards with 400.
  const std::vector<Case> cases = {
      {R"({"category": "bug", "message": "Hi", "open_mail": false})", 422},
      {R"({"category": "fix", "open_mail": false})", 422},
      {R"({"category": "fix", "message": "", "open_mail": false})", 422},
      {R"({"category": "fix", "message": 5, "open_mail": false})", 422},
      {R"({"category": "fix", "message": "Hi", "area": "0123456789012345678901234567890123456789012345678901234567890"})",
       422},
      {R"({"category": "fix", "message": "  \n ", "open_mail": false})", 400},
  };
  for (const Case& c : cases) {
    res = client.Post("/api/feedback/compose", c.body, kJson);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.body << " " << res->body;
  }
  // Without open_mail the blank message is still refused before any mail program is started, and
  // the answer holds only the detail.
  res = client.Post("/api/feedback/compose", R"({"category": "fix", "message": "  \n "})", kJson);
  ASSERT_TRUE(res);
  EXPECT_EQ(json_of(res), (Json{{"detail", "Please write a message first."}}));
}

TEST_F(RoutesTest, AHangingMailProgramNeverHoldsTheAnswer) {
  // With open_mail left out the mail program is started; it sleeps for a minute, yet the answer
  // must come back at once with opened true.
  FakeOpener opener("exec sleep 60");
  auto res = client.Post("/api/feedback/compose", R"({"category": "feedback", "message": "Thank you"})", kJson);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(json_of(res)["opened"], true);
  // The mailto link percent-encodes subject and body: brackets as %5B and %5D, spaces as %20.
  EXPECT_EQ(opener.wait_for("arg"), "mailto:" + app::feedback_address() +
                                        "?subject=%5BFeedback%5D%20Thank%20you&body=Thank%20you");
}

}  // namespace
}  // namespace tallyleaf::api
