// The seam to the operating system's desktop services that differ between
// macOS and Linux: notifications and opening a folder, file or link with the
// writer's own programs. Each call checks the system at run time and takes
// the macOS path, the Linux equivalent, or refuses plainly. No call goes
// through a shell: texts and paths are passed as program arguments.
#ifndef TALLYLEAF_APP_PLATFORM_PLATFORM_H_
#define TALLYLEAF_APP_PLATFORM_PLATFORM_H_

#include <optional>
#include <string>
#include <vector>

namespace tallyleaf::platform {

// Whether this is macOS (decided at run time).
bool is_macos();

// Shows a desktop notification; false when no notification service answered.
bool notify(const std::string& title, const std::string& subtitle, const std::string& text);

namespace detail {

// The command that shows a notification: osascript with an AppleScript
// "display notification" on macOS (backslashes in the texts become blanks and
// double quotes apostrophes, so no text can end the quoted string early), and
// notify-send elsewhere. The texts are program arguments, never shell text.
std::vector<std::string> notification_command(bool macos, const std::string& title, const std::string& subtitle,
                                              const std::string& text);

}  // namespace detail

// Opens a folder, file or link with the desktop's opener ("open" on macOS,
// "xdg-open" elsewhere), detached and without waiting for it. Nothing on
// success, else a sentence saying why it could not be opened.
std::optional<std::string> open_with_desktop(const std::string& target);

}  // namespace tallyleaf::platform

#endif  // TALLYLEAF_APP_PLATFORM_PLATFORM_H_
