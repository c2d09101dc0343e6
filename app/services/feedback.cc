// Composing the feedback e-mail: the subject from the message's first line,
// the body with the optional diagnostics, the link with its body held to the
// limit, and the exact percent-encoding of both.
#include "app/services/feedback.h"

#include <sys/utsname.h>

#include <cstdlib>

#ifdef __GLIBC__
#include <gnu/libc-version.h>
#endif

#include <fmt/format.h>

#include "app/platform/platform.h"
#include "app/services/state.h"
#include "engine/text.h"

namespace tallyleaf::app {

namespace {

// Subjects longer than kSubjectMax characters are cut to kSubjectCut characters plus "...". The
// kept part is trimmed at its end first, so a cut subject never runs over 70 characters.
constexpr size_t kSubjectMax = 70;
constexpr size_t kSubjectCut = 67;
// Added on its own line after a shortened link body. The full body is still returned beside the
// link, ready to be copied.
constexpr const char* kContinued = "[...continued: see the copied text]";

// Counts as line ends the line feed, carriage return, vertical tab, form feed, the separator
// controls 0x1C to 0x1E, next line (0x85) and the Unicode line and paragraph separators. A "\r\n"
// pair therefore ends the line at its "\r".
bool ends_line(char32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x0B || cp == 0x0C || cp == 0x1C || cp == 0x1D || cp == 0x1E ||
         cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

// The text up to its first line end.
std::string_view first_line(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // `at` keeps the offset from before the read, because next_codepoint moves `pos` past the code
    // point. The cut then leaves the line end itself out.
    size_t at = pos;
    if (ends_line(next_codepoint(text, pos))) return text.substr(0, at);
  }
  return text;
}

// The first `count` characters of the text.
std::string_view first_chars(std::string_view text, size_t count) {
  size_t pos = 0;
  // Counts code points, not bytes, so a multi-byte character is never split. A count past the end
  // of the text returns the whole text.
  for (size_t n = 0; n < count && pos < text.size(); ++n) next_codepoint(text, pos);
  return text.substr(0, pos);
}

// The text without white space at its end.
std::string_view trim_end(std::string_view text) {
  size_t pos = 0;
  size_t end = 0;
  while (pos < text.size()) {
    // `end` moves only past code points that are not spaces, so it lands just after the last one.
    // Text that is all white space gives an empty view.
    if (!is_unicode_space(next_codepoint(text, pos))) end = pos;
  }
  return text.substr(0, end);
}

const char* label_of(const std::string& category) {
  for (const FeedbackCategory& c : CATEGORY_LABELS) {
    if (category == c.id) return c.label;
  }
  // nullptr marks an unknown category. feedback_request_problem rejects it, and compose_mail falls
  // back to the label "Feedback".
  return nullptr;
}

std::string runtime_line() {
#if defined(__clang__)
  std::string line = "C++ runtime built with Clang " __clang_version__;
#elif defined(__GNUC__)
  std::string line = "C++ runtime built with GCC " __VERSION__;
#else
  std::string line = "C++ runtime";
#endif
#ifdef __GLIBC__
  line += std::string(", glibc ") + gnu_get_libc_version();
#endif
  return line;
}

}  // namespace

std::string feedback_address() {
  const char* value = std::getenv("TALLYLEAF_FEEDBACK_EMAIL");
  // A variable that is set but empty counts as unset.
  return value && *value ? value : DEFAULT_FEEDBACK_EMAIL;
}

std::optional<std::string> feedback_request_problem(const FeedbackRequest& request) {
  if (!label_of(request.category)) {
    return "category must be one of feedback, improvement, fix or enhancement.";
  }
  const size_t length = codepoint_length(request.message);
  // Lengths are in code points, and the message is checked untrimmed. A message of only white
  // space passes here and is refused by compose_mail.
  if (length < 1 || length > FEEDBACK_MESSAGE_MAX) return "message must hold 1 to 5000 characters.";
  if (codepoint_length(request.area) > FEEDBACK_AREA_MAX) return "area must hold at most 60 characters.";
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Each byte of a multi-byte character is encoded on its own: "é" (bytes C3 A9) becomes
    // "%C3%A9", and a space becomes "%20".
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '.' || c == '-' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string diagnostics_block() {
  struct utsname info {};
  std::string system = "unknown system";
  // When uname fails, the system line stays "unknown system".
  if (uname(&info) == 0) system = fmt::format("{} {} ({})", info.sysname, info.release, info.machine);
  return fmt::format("--\n{} v{}\n{}\n{}", APP_NAME, APP_VERSION, system, runtime_line());
}

ComposedMail compose_mail(const FeedbackRequest& request, const std::string& address) {
  const std::string_view message = trim(request.message);
  if (message.empty()) throw ServiceError("Please write a message first.");
  std::string line(trim(first_line(message)));
  // For example, an 80-character first line keeps its first 67 characters. Blanks at their end are
  // trimmed and "..." is added.
  if (codepoint_length(line) > kSubjectMax) line = std::string(trim_end(first_chars(line, kSubjectCut))) + "...";
  const char* label = label_of(request.category);
  std::string subject = "[";
  subject += label ? label : "Feedback";
  subject += ']';
  const std::string_view area = trim(request.area);
  if (!area.empty()) subject += " (" + std::string(area) + ")";
  subject += " " + line;

  std::string body(message);
  if (request.include_diagnostics) body += "\n\n" + diagnostics_block();
  // The limit is in code points and applies to the link only. The returned body is always whole,
  // with the diagnostics included.
  const bool truncated = codepoint_length(body) > MAILTO_BODY_LIMIT;
  const std::string link_body =
      truncated ? std::string(trim_end(first_chars(body, MAILTO_BODY_LIMIT))) + "\n" + kContinued : body;
  std::string link = "mailto:" + address + "?subject=" + percent_encode(subject) + "&body=" + percent_encode(link_body);
  return ComposedMail{std::move(subject), std::move(body), std::move(link), truncated};
}

Json compose_feedback(const FeedbackRequest& request, const std::string& address) {
  // compose_mail throws before anything is handed to the desktop, so a blank message never opens
  // the mail program.
  const ComposedMail mail = compose_mail(request, address);
  const bool opened = request.open_mail && !platform::desktop().open(mail.link);
  Json out = Json::object();
  out["opened"] = opened;
  out["truncated"] = mail.truncated;
  out["to"] = address;
  out["subject"] = mail.subject;
  out["body"] = mail.body;
  return out;
}

}  // namespace tallyleaf::app
