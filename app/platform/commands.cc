// The commands the desktop tables run, built as data: for each service the
// macOS command first, then the Linux one. Nothing here runs a program.
#include "app/platform/platform.h"

namespace tallyleaf::platform::detail {

namespace {

// A text made safe inside a double-quoted AppleScript string.
std::string applescript_text(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = ' ';
    if (c == '"') c = '\'';
  }
  return text;
}

}  // namespace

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

std::vector<std::string> open_command(bool macos, const std::string& target) {
  return {macos ? "open" : "xdg-open", target};
}

bool opener_is_waited_for(const std::string& target) { return target.starts_with('/'); }

std::filesystem::path sound_folder(bool macos) {
  return macos ? "/System/Library/Sounds" : "/usr/share/sounds/freedesktop/stereo";
}

std::filesystem::path sound_file(bool macos, const std::string& sound) {
  return sound_folder(macos) / (sound + (macos ? ".aiff" : ".oga"));
}

std::vector<std::vector<std::string>> sound_commands(bool macos, const std::string& sound) {
  const std::string file = sound_file(macos, sound).string();
  if (macos) return {{"afplay", file}};
  return {{"pw-play", file}, {"paplay", file}};
}

std::vector<std::string> speech_command(bool macos, const std::string& word) {
  return {macos ? "say" : "espeak-ng", "--", word};
}

}  // namespace tallyleaf::platform::detail
