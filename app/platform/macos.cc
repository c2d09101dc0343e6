// The macOS table: AppleScript's "display notification" through osascript,
// "open" as the opener, always a graphical session, and the user's
// Application Support folder for state.
#include "app/platform/platform.h"
#include "app/platform/posix.h"

namespace tallyleaf::platform {

namespace {

bool notify(const std::string& title, const std::string& subtitle, const std::string& text) {
  try {
    std::vector<std::string> argv = detail::notification_command(true, title, subtitle, text);
    if (!find_program(argv.front())) return false;
    // osascript's own status is not a verdict on the notification.
    return detail::run_notification(argv).started;
  } catch (...) {
    return false;  // a notification never gets in the way
  }
}

}  // namespace

Desktop macos_desktop() {
  Desktop d;
  detail::fill_not_built(d);
  d.notify = notify;
  d.open = [](const std::string& target) { return detail::run_opener(detail::open_command(true, target)); };
  d.has_display = [] { return true; };
  d.home_folder = detail::user_home;
  d.state_folder = [] { return detail::user_home() / "Library" / "Application Support"; };
  return d;
}

}  // namespace tallyleaf::platform
