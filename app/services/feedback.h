// The feedback composer: turns the writer's message into an e-mail (subject,
// body, optional diagnostics), makes it a mailto link to the feedback inbox
// and hands that link to the desktop, so the writer's own mail program opens
// with the message ready. Nothing is sent from here; the answer always holds
// the whole subject and body for copying by hand.
//
// The composer touches no project and takes no lock.
#ifndef TALLYLEAF_APP_SERVICES_FEEDBACK_H_
#define TALLYLEAF_APP_SERVICES_FEEDBACK_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json_io.h"

namespace tallyleaf::app {

// The longest body put into the link, in characters.
inline constexpr size_t MAILTO_BODY_LIMIT = 1800;
// The longest message and area a request may hold, in characters.
inline constexpr size_t FEEDBACK_MESSAGE_MAX = 5000;
inline constexpr size_t FEEDBACK_AREA_MAX = 60;
// The inbox used when TALLYLEAF_FEEDBACK_EMAIL is not set.
inline constexpr const char* DEFAULT_FEEDBACK_EMAIL = "feedback@tallyleaf.app";

// A category of feedback and the label its subject starts with.
struct FeedbackCategory {
  const char* id;     // as the request names it
  const char* label;  // as the subject shows it
};
inline constexpr std::array<FeedbackCategory, 4> CATEGORY_LABELS = {{
    {"feedback", "Feedback"},
    {"improvement", "Improvement"},
    {"fix", "Fix"},
    {"enhancement", "Enhancement"},
}};

// What the feedback form sends.
struct FeedbackRequest {
  std::string category;              // one of CATEGORY_LABELS
  std::string message;               // 1 to 5000 characters
  std::string area;                  // at most 60 characters; may be empty
  bool include_diagnostics = false;  // append the diagnostics block
  bool open_mail = true;             // hand the link to the mail program
};

// The composed e-mail.
struct ComposedMail {
  std::string subject;  // "[Label] (area) first line"
  std::string body;     // the whole body
  std::string link;     // the mailto link, its body shortened when too long
  bool truncated;       // the link carries a shortened body
};

// The feedback inbox: TALLYLEAF_FEEDBACK_EMAIL, or the built-in address.
std::string feedback_address();

// Why a request does not fit the form's rules (unknown category, a message
// empty or over 5000 characters, an area over 60), or nothing.
std::optional<std::string> feedback_request_problem(const FeedbackRequest& request);

// Every byte but ASCII letters, digits and "_.-~/" as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// The diagnostics block: "--", the application and its version, the
// operating system, the runtime. Never a path or a word of the manuscript.
std::string diagnostics_block();

// The e-mail for a request to `address`; ServiceError "Please write a
// message first." when the message is only white space.
ComposedMail compose_mail(const FeedbackRequest& request, const std::string& address);

// Composes, opens the link unless `open_mail` is false, and answers
// {opened, truncated, to, subject, body}.
Json compose_feedback(const FeedbackRequest& request, const std::string& address);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_FEEDBACK_H_
