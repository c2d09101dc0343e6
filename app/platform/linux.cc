// The Linux table: the freedesktop notification service through notify-send,
// xdg-open as the opener, a graphical session when X11 or Wayland names a
// display, and the XDG state folder.
#include <cstdlib>
#include <filesystem>

#include "app/platform/platform.h"
#include "app/platform/posix.h"

namespace tallyleaf::platform {

namespace {

// Whether a session bus can be reached at all: without one no freedesktop
// notification service can answer, and notify-send is not worth starting.
bool session_bus_known() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

bool notify(const std::string& title, const std::string& subtitle, const std::string& text) {
  try {
    if (!session_bus_known()) return false;
    std::vector<std::string> argv = detail::notification_command(false, title, subtitle, text);
    if (!find_program(argv.front())) return false;
    // notify-send's status says whether the service took the notification.
    return detail::run_notification(argv).ok();
  } catch (...) {
    return false;  // a notification never gets in the way
  }
}

bool has_display() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// XDG_STATE_HOME when it is an absolute path (the freedesktop rule for a
// relative one is to ignore it), else ~/.local/state.
std::filesystem::path state_folder() {
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && *xdg == '/') return xdg;
  return detail::user_home() / ".local" / "state";
}

}  // namespace

Desktop linux_desktop() {
  Desktop d;
  detail::fill_not_built(d);
  d.notify = notify;
  d.open = [](const std::string& target) { return detail::run_opener(detail::open_command(false, target)); };
  d.has_display = has_display;
  d.home_folder = detail::user_home;
  d.state_folder = state_folder;
  return d;
}

}  // namespace tallyleaf::platform
