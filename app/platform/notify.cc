// Desktop notifications: AppleScript's "display notification" through
// osascript on macOS, the freedesktop notification service through
// notify-send on Linux. Both run directly, never through a shell, with the
// texts as arguments, and with a time limit so a hung service cannot hold up
// the reminder job.
#include <cstdlib>
#include <filesystem>

#include "app/platform/platform.h"
#include "engine/process.h"

namespace tallyleaf::platform {

namespace {

constexpr std::chrono::seconds kNotifyLimit{10};

// A text made safe inside a double-quoted AppleScript string.
std::string applescript_text(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = ' ';
    if (c == '"') c = '\'';
  }
  return text;
}

// Whether a session bus can be reached at all: without one no freedesktop
// notification service can answer, and notify-send is not worth starting.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

}  // namespace

namespace detail {

std::vector<std::string> notification_command(bool macos, const std::string& title, const std::string& subtitle,
                                              const std::string& text) {
  if (macos) {
    return {"osascript", "-e",
            "display notification \"" + applescript_text(text) + "\" with title \"" + applescript_text(title) +
                "\" subtitle \"" + applescript_text(subtitle) + "\""};
  }
  // The freedesktop service has no subtitle: it joins the title; "--" keeps a
  // text that starts with "-" from being read as an option.
  return {"notify-send", "--app-name=" + title, "--", title + ": " + subtitle, text};
}

}  // namespace detail

bool notify(const std::string& title, const std::string& subtitle, const std::string& text) {
  try {
    const bool macos = is_macos();
    if (!macos && !session_bus_known()) return false;
    std::vector<std::string> argv = detail::notification_command(macos, title, subtitle, text);
    if (!find_program(argv.front())) return false;
    ProcessOptions options;
    options.time_limit = kNotifyLimit;
    ProcessResult result = run_process(argv, options);
    // osascript's own status is not a verdict on the notification; notify-send's is.
    return macos ? result.started : result.ok();
  } catch (...) {
    return false;  // a notification never gets in the way
  }
}

}  // namespace tallyleaf::platform
