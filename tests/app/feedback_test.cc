// Tests of the feedback composer: the subject, the body and its diagnostics,
// the link with its exact percent-encoding and its body limit, the request
// rules, and handing the link to the desktop's opener.
#include "app/services/feedback.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include "app/opener.h"
#include "app/platform/platform.h"
#include "app/services/state.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

using testing::FakeOpener;

// Builds a request with open_mail set to false, so composing never reaches the desktop opener. The
// area defaults to empty, and the subject then carries no parenthesised area, as the
// "[Enhancement] One" case shows.
FeedbackRequest request(const std::string& category, const std::string& message, const std::string& area = "") {
  FeedbackRequest r;
  r.category = category;
  r.message = message;
  r.area = area;
  r.open_mail = false;
  return r;
}

// Concatenates piece the given number of times, and gives an empty string for zero. Counts are in
// pieces, not bytes: repeated("é", 71) is 71 characters but 142 bytes.
std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The subject is the capitalised label in brackets, then the trimmed area in parentheses when it
// is not blank, then the first non-blank line of the trimmed message. A line ends at \n, \r\n,
// U+2028, U+0085, a form feed or the 0x1d separator, while a tab stays inside the line.
TEST(FeedbackSubject, LabelAreaAndFirstLine) {
  struct Case {
    FeedbackRequest req;
    std::string subject;
  };
  // Seventy characters is the longest first line kept whole.
  const std::string seventy = repeated("abcdefghij", 7);
  // One character more cuts the line to 67 characters plus "...", which is 70 again. With 66 a's,
  // a space and "bbbb", the 67-character cut ends on the space, which is dropped before "...". The
  // é case shows the limit counts characters, not bytes.
  const std::vector<Case> cases = {
      {request("fix", "The alarm plays twice\nIt rings at the end.", "Sprints"), "[Fix] (Sprints) The alarm plays twice"},
      {request("feedback", "  \n  Lovely app  \r\nthanks", "   "), "[Feedback] Lovely app"},
      {request("improvement", "Tabs\tstay\u2028next line", " Export "), "[Improvement] (Export) Tabs\tstay"},
      {request("enhancement", "One\u0085Two"), "[Enhancement] One"},
      {request("fix", "Form\ffeed"), "[Fix] Form"},
      {request("fix", "Group\x1dsep"), "[Fix] Group"},
      {request("fix", seventy), "[Fix] " + seventy},
      {request("fix", seventy + "k"), "[Fix] " + seventy.substr(0, 67) + "..."},
      {request("fix", repeated("a", 66) + " " + "bbbb"), "[Fix] " + repeated("a", 66) + "..."},
      {request("fix", repeated("é", 71)), "[Fix] " + repeated("é", 67) + "..."},
  };
  for (const Case& c : cases) {
    // The address does not reach the subject. The message is streamed so a failure names its case.
    EXPECT_EQ(compose_mail(c.req, "inbox@example.org").subject, c.subject) << c.req.message;
  }
}

TEST(FeedbackLink, EveryReservedCharacterIsPercentEncoded) {
  // Letters, digits, underscore, dot, hyphen, tilde and slash pass through unchanged.
  EXPECT_EQ(percent_encode("AZaz09_.-~/"), "AZaz09_.-~/");
  // Every other ASCII punctuation mark and each blank become %XX with upper-case hex digits.
  EXPECT_EQ(percent_encode(" \n\r\t!\"#$%&'()*+,:;<=>?@[\\]^`{|}"),
            "%20%0A%0D%09%21%22%23%24%25%26%27%28%29%2A%2B%2C%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D");
  // Non-ASCII text is encoded byte by byte from its UTF-8 form: é takes two escapes and € takes
  // three.
  EXPECT_EQ(percent_encode("Café ü €"), "Caf%C3%A9%20%C3%BC%20%E2%82%AC");

  // The subject gets only the first line, while the body keeps both lines joined by %0A. The & and
  // ? are escaped, so they cannot end the query or start a new field.
  const ComposedMail mail = compose_mail(request("fix", "Café a/b & c?\nSecond line", "Export"), "inbox@example.org");
  EXPECT_EQ(mail.link,
            "mailto:inbox@example.org?subject=%5BFix%5D%20%28Export%29%20Caf%C3%A9%20a/b%20%26%20c%3F"
            "&body=Caf%C3%A9%20a/b%20%26%20c%3F%0ASecond%20line");
  EXPECT_FALSE(mail.truncated);
}

TEST(FeedbackLink, TheBodyIsShortenedOnlyInTheLink) {
  // The link's body limit is 1800 characters, and a body of exactly that length goes in whole and
  // untruncated.
  const std::string exact = repeated("x", 1800);
  const ComposedMail whole = compose_mail(request("feedback", exact), "a@b.c");
  EXPECT_FALSE(whole.truncated);
  EXPECT_TRUE(whole.link.ends_with("&body=" + exact));

  // At 1801 characters, the link keeps the first 1800, drops the two trailing blanks to leave 1798
  // x's, then adds an encoded newline and a continuation note.
  const std::string longer = repeated("x", 1798) + "  y";  // 1801 characters; the cut ends in blanks
  const ComposedMail cut = compose_mail(request("feedback", longer), "a@b.c");
  EXPECT_TRUE(cut.truncated);
  // Only the link is shortened; the returned body keeps the full text.
  EXPECT_EQ(cut.body, longer);
  EXPECT_TRUE(cut.link.ends_with("&body=" + repeated("x", 1798) +
                                 "%0A%5B...continued%3A%20see%20the%20copied%20text%5D"))
      << cut.link.substr(cut.link.size() - 80);

  // 1801 é's are 3602 bytes, but the cut still falls after 1800 characters, which is 1800 encoded
  // pairs.
  const std::string wide = repeated("é", 1801);  // characters, not bytes
  const ComposedMail cut_wide = compose_mail(request("feedback", wide), "a@b.c");
  EXPECT_TRUE(cut_wide.truncated);
  EXPECT_NE(cut_wide.link.find("&body=" + repeated("%C3%A9", 1800) + "%0A%5B"), std::string::npos);
}

TEST(FeedbackBody, DiagnosticsOnlyWhenAskedAndNeverAPath) {
  // Without include_diagnostics, the body is just the trimmed message.
  FeedbackRequest r = request("feedback", "  Hello there  ");
  EXPECT_EQ(compose_mail(r, "a@b.c").body, "Hello there");
  r.include_diagnostics = true;
  // uname supplies the same system name, release and machine that the composer's system line is
  // compared against.
  struct utsname info {};
  ASSERT_EQ(uname(&info), 0);
  const std::string body = compose_mail(r, "a@b.c").body;
  const std::vector<std::string> lines = testing::lines_of(body);
  // The six lines are the message, a blank line, "--", the application and version, the system,
  // and a line naming the C++ build.
  ASSERT_EQ(lines.size(), 6u) << body;
  EXPECT_EQ(lines[0], "Hello there");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "--");
  EXPECT_EQ(lines[3], "TallyLeaf v0.9.6");
  EXPECT_EQ(lines[4], std::string(info.sysname) + " " + info.release + " (" + info.machine + ")");
  EXPECT_NE(lines[5].find("C++"), std::string::npos);
  EXPECT_FALSE(body.ends_with("\n"));
  // The diagnostics must contain neither the working folder nor the home folder.
  EXPECT_EQ(body.find(std::filesystem::current_path().string()), std::string::npos);
  EXPECT_EQ(body.find(platform::home_folder().string()), std::string::npos);
}

TEST(FeedbackBody, OnlyWhiteSpaceIsRefused) {
  // The last message uses an ideographic space and a no-break space, so Unicode blanks count as
  // white space too, not only ASCII ones.
  for (const char* message : {" ", "\n\t ", "\u3000\u00a0"}) {
    try {
      compose_mail(request("feedback", message), "a@b.c");
      // Reached only if no exception is thrown.
      FAIL() << message;
    } catch (const ServiceError& e) {
      // The refusal is a ServiceError with status 400 and this exact detail.
      EXPECT_EQ(e.detail(), "Please write a message first.");
      EXPECT_EQ(e.status(), 400);
    }
  }
}

// A category must exactly match a lower-case known name. A message must be non-empty and at most
// 5000 characters, and an area at most 60 characters, both counted in characters: 5000 é's are
// 10000 bytes and still fit.
TEST(FeedbackRequestRules, WhatTheFormAccepts) {
  struct Case {
    FeedbackRequest req;
    bool fits;
  };
  const std::vector<Case> cases = {
      {request("fix", "ok"), true},
      {request("bug", "ok"), false},
      {request("Fix", "ok"), false},
      {request("fix", ""), false},
      {request("fix", " "), true},  // white space alone is the composer's own refusal
      {request("fix", repeated("é", 5000)), true},
      {request("fix", repeated("a", 5001)), false},
      {request("fix", "ok", repeated("é", 60)), true},
      {request("fix", "ok", repeated("a", 61)), false},
  };
  for (const Case& c : cases) {
    // A falsy result means the request fits; the size is streamed in bytes for diagnosis.
    EXPECT_EQ(!feedback_request_problem(c.req), c.fits) << c.req.category << " / " << c.req.message.size();
  }
}

TEST(FeedbackAddress, FromTheEnvironmentOrBuiltIn) {
  {
    // The override lasts until the closing brace and is then undone.
    testing::EnvOverride env("TALLYLEAF_FEEDBACK_EMAIL", "me@example.org");
    EXPECT_EQ(feedback_address(), "me@example.org");
  }
  // Passing nullopt removes the variable, so the built-in address is used.
  testing::EnvOverride env("TALLYLEAF_FEEDBACK_EMAIL", std::nullopt);
  EXPECT_EQ(feedback_address(), DEFAULT_FEEDBACK_EMAIL);
}

TEST(ComposeFeedback, TheLinkGoesToTheOpenerAndTheAnswerIsWhole) {
  // The opener exits 0, so opening counts as a success, and wait_for("arg") returns the argument
  // it was handed.
  FakeOpener opener("exit 0");
  FeedbackRequest r = request("fix", "The alarm plays twice", "Sprints");
  r.open_mail = true;
  // Comparing dumps requires the exact key set and values, not just the fields picked out.
  const Json answer = compose_feedback(r, "inbox@example.org");
  EXPECT_EQ(answer.dump(), Json::parse(R"({"opened": true, "truncated": false, "to": "inbox@example.org",
                                           "subject": "[Fix] (Sprints) The alarm plays twice",
                                           "body": "The alarm plays twice"})")
                               .dump());
  EXPECT_EQ(opener.wait_for("arg"),
            "mailto:inbox@example.org?subject=%5BFix%5D%20%28Sprints%29%20The%20alarm%20plays%20twice"
            "&body=The%20alarm%20plays%20twice");
}

TEST(ComposeFeedback, NoOpenerOrNoAskingMeansNotOpened) {
  // With no opener available, "opened" stays false even though open_mail asks for it.
  FakeOpener none;
  // 400 copies of "word " make 2000 characters, over the 1800 limit, so truncated is true. The
  // trimmed body ends without the final space: 399 copies plus "word".
  FeedbackRequest r = request("feedback", repeated("word ", 400));
  r.open_mail = true;
  Json answer = compose_feedback(r, "inbox@example.org");
  EXPECT_EQ(answer["opened"], false);
  EXPECT_EQ(answer["truncated"], true);
  EXPECT_EQ(answer["body"], repeated("word ", 399) + "word");
  // When not asked to open mail, the composer reports it as not opened.
  r.open_mail = false;
  answer = compose_feedback(r, "inbox@example.org");
  EXPECT_EQ(answer["opened"], false);
}

}  // namespace
}  // namespace tallyleaf::app
