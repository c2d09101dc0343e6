// The seam to the operating system's desktop services that differ between
// macOS and Linux: notifications, opening a folder, file or link with the
// writer's own programs, sounds, speech, the daily scheduled jobs, and the
// user's home and state folders.
//
// The file holds, in order: the table of desktop operations (`Desktop`), the
// table in use with the guard that lets a test put another in its place, the
// free helpers callers use most, and in `detail` the commands each system
// runs, built as data (program and arguments) so they can be checked without
// running anything. The table is chosen once, at the first use, by asking the
// running system; no operation asks again which system it is on. No command
// goes through a shell: texts and paths are passed as program arguments.
#ifndef TALLYLEAF_APP_PLATFORM_PLATFORM_H_
#define TALLYLEAF_APP_PLATFORM_PLATFORM_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallyleaf::platform {

// A job the desktop starts once a day at a local time, whether the
// application runs or not.
struct DailyJob {
  std::string label;                 // the job's name with the desktop ("app.tallyleaf.nightly")
  int hour = 0;                      // the hour it runs, 0 to 23, local time
  int minute = 0;                    // the minute it runs, 0 to 59
  std::vector<std::string> command;  // the program and its arguments
  std::filesystem::path log;         // the file both of its output streams are appended to
};

// The desktop's operations on one system. Each system has one table, filled
// with its own ways of doing each thing, so callers never ask which system
// they run on; tests put a table of their own in its place. An operation that
// cannot be done here says so through its result and never throws.
struct Desktop {
  // Shows a notification; false when no notification service answered.
  std::function<bool(const std::string& title, const std::string& subtitle, const std::string& text)> notify;
  // Opens a folder, file or link with the desktop's opener. A link (a mail
  // program, the browser) is handed over without waiting; for a folder or
  // file the opener is waited for at most ten seconds, and a failure status
  // by then is a failure (one still running is left running and counts as
  // done). Nothing on success, else a sentence saying why it could not be
  // opened.
  std::function<std::optional<std::string>(const std::string& target)> open;
  // Whether a graphical session is there to show a browser or a window.
  std::function<bool()> has_display;
  // Plays the system sound `sound` `times` times, one after the other,
  // without holding up the caller; false when it cannot be played here.
  std::function<bool(const std::string& sound, int times)> play_sound;
  // Says `word` aloud without holding up the caller; false when it cannot.
  std::function<bool(const std::string& word)> speak;
  // Installs or replaces a daily job. Nothing on success, else a sentence.
  std::function<std::optional<std::string>(const DailyJob& job)> install_job;
  // Removes the daily job named `label`; one that is not there is no error.
  // Nothing on success, else a sentence.
  std::function<std::optional<std::string>(const std::string& label)> remove_job;
  // The user's home folder.
  std::function<std::filesystem::path()> home_folder;
  // Where per-user application state lives: XDG_STATE_HOME (when it is an
  // absolute path) or ~/.local/state on Linux, ~/Library/Application Support
  // on macOS. The folder itself; an application keeps a folder of its own in it.
  std::function<std::filesystem::path()> state_folder;
};

// The table of each system (the real operations).
Desktop linux_desktop();
Desktop macos_desktop();

// The table in use (process-wide): the running system's, chosen at the first
// call. REQUIRES: not changed while another thread uses it.
Desktop& desktop();

// Puts a table in the place of the one in use for as long as it lives, and
// the earlier table back afterwards; the way tests make the desktop's
// operations record their calls or fail. The form without a table keeps the
// one in use, so a test may change single entries of `desktop()` in between.
class ScopedDesktop {
 public:
  ScopedDesktop();
  explicit ScopedDesktop(Desktop replacement);
  ~ScopedDesktop();
  ScopedDesktop(const ScopedDesktop&) = delete;
  ScopedDesktop& operator=(const ScopedDesktop&) = delete;

 private:
  Desktop saved_;  // the table before
};

// Whether this is macOS (asked of the running system, not fixed at build time).
bool is_macos();

// The user's home folder, from the table in use.
std::filesystem::path home_folder();

namespace detail {

// The command that shows a notification: osascript with an AppleScript
// "display notification" on macOS (backslashes in the texts become blanks and
// double quotes apostrophes, so no text can end the quoted string early), and
// notify-send elsewhere. The texts are program arguments, never shell text.
std::vector<std::string> notification_command(bool macos, const std::string& title, const std::string& subtitle,
                                              const std::string& text);

// The command that opens `target` with the desktop's opener: "open" on
// macOS, "xdg-open" elsewhere.
std::vector<std::string> open_command(bool macos, const std::string& target);

// Whether the opener of `target` is waited for: a folder or file (an
// absolute path) is, a link ("mailto:...", "http://...") is not.
bool opener_is_waited_for(const std::string& target);

// The folder of the system's alert sounds and the file of one of them:
// /System/Library/Sounds/{sound}.aiff on macOS, the freedesktop sound theme's
// /usr/share/sounds/freedesktop/stereo/{sound}.oga elsewhere.
std::filesystem::path sound_folder(bool macos);
std::filesystem::path sound_file(bool macos, const std::string& sound);

// The commands that can play the system sound `sound` once, the preferred
// first; the first whose program is found is the one to run. afplay on
// macOS; pw-play (PipeWire), then paplay (PulseAudio) elsewhere.
std::vector<std::vector<std::string>> sound_commands(bool macos, const std::string& sound);

// The command that says `word` aloud: say on macOS, espeak-ng elsewhere;
// "--" keeps a word that starts with "-" from being read as an option.
std::vector<std::string> speech_command(bool macos, const std::string& word);

}  // namespace detail

}  // namespace tallyleaf::platform

#endif  // TALLYLEAF_APP_PLATFORM_PLATFORM_H_
