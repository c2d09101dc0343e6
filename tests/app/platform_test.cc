// The desktop table: the commands each system runs, built as data; what each
// system's table does with stand-in programs first on PATH; the folders; the
// refusals of what is still to come; and swapping the table for a test.
#include "app/platform/platform.h"

#include <gtest/gtest.h>

#include "app/services/exports.h"
#include "support/reader_scratch.h"
#include "support/service_scratch.h"

namespace tallyleaf::platform {
namespace {

using testing::EnvOverride;
using testing::ReaderScratch;
using Argv = std::vector<std::string>;

// is_macos is decided at run time, but its answer must agree with the compile-time __APPLE__
// check.
TEST(Platform, OperatingSystemIsAskedAtRunTime) {
#if defined(__APPLE__)
  EXPECT_TRUE(is_macos());
#else
  EXPECT_FALSE(is_macos());
#endif
}

// Each command is built as an argument vector with no shell, so `odd` stays one element despite
// its leading dash, shell syntax and quote. The speech commands put "--" before the text so it
// cannot be read as an option; the openers pass the target directly.
TEST(PlatformCommands, EachSystemsCommandsPassTheirTextsAsArguments) {
  struct Case {
    const char* name;  // what is built
    Argv got;          // the command built
    Argv want;         // the command expected
  };
  const std::string odd = "-x; $(rm -rf ~) \"it's\"";
  const std::vector<Case> cases = {
      {"macOS opener", detail::open_command(true, "/a b/c"), {"open", "/a b/c"}},
      {"Linux opener", detail::open_command(false, "mailto:x@example.org"), {"xdg-open", "mailto:x@example.org"}},
      {"macOS speech", detail::speech_command(true, odd), {"say", "--", odd}},
      {"Linux speech", detail::speech_command(false, odd), {"espeak-ng", "--", odd}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// macOS sounds are /System/Library/Sounds/<name>.aiff, played only with afplay. Linux sounds are
// the freedesktop stereo <name>.oga, tried with pw-play first and then paplay.
TEST(PlatformCommands, SoundsComeFromEachSystemsThemeWithItsPlayersInOrder) {
  EXPECT_EQ(detail::sound_file(true, "Glass"), "/System/Library/Sounds/Glass.aiff");
  EXPECT_EQ(detail::sound_file(false, "bell"), "/usr/share/sounds/freedesktop/stereo/bell.oga");
  EXPECT_EQ(detail::sound_folder(true), "/System/Library/Sounds");
  EXPECT_EQ(detail::sound_commands(true, "Glass"),
            (std::vector<Argv>{{"afplay", "/System/Library/Sounds/Glass.aiff"}}));
  EXPECT_EQ(detail::sound_commands(false, "complete"),
            (std::vector<Argv>{{"pw-play", "/usr/share/sounds/freedesktop/stereo/complete.oga"},
                               {"paplay", "/usr/share/sounds/freedesktop/stereo/complete.oga"}}));
}

// A folder first on PATH holding stand-ins that write their arguments, one a
// line, into a file named after them.
class StandIns {
 public:
  StandIns() : path_("PATH", bin_.path().string() + ":/usr/bin:/bin") {}
  // A stand-in `program` that records its arguments and then runs `then`.
  void add(const std::string& program, const std::string& then = "exit 0") const {
    // Each argument is written on its own line into a .tmp file that is then renamed, so args()
    // never reads a record that is only half written. For example, `open /tmp/Book` leaves the
    // record "/tmp/Book\n".
    bin_.script(program, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record(program) + ".tmp'\n" +
                             "mv '" + record(program) + ".tmp' '" + record(program) + "'\n" + then + "\n");
  }
  // What `program` was given, waiting at most 20 seconds for it to be written.
  std::optional<std::string> args(const std::string& program) const {
    // 400 tries of 50 ms each give the 20-second limit.
    for (int i = 0; i < 400; ++i) {
      if (std::filesystem::exists(record(program))) return bin_.read(program + ".args");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  std::string record(const std::string& program) const { return (bin_.path() / (program + ".args")).string(); }

  ReaderScratch bin_;  // the stand-ins and their records
  EnvOverride path_;   // PATH with the stand-ins first
};

// A successful open returns no error, while a target starting with "-" is refused with a sentence.
// notify counts a started osascript as shown even though it exits 1. The osascript call gets "-e"
// and one line that places the body, title and subtitle in the notification.
TEST(MacDesktop, OpensWithOpenAndTakesAStartedNotifierAsShown) {
  StandIns bin;
  bin.add("open");
  bin.add("osascript", "exit 1");
  const Desktop mac = macos_desktop();
  EXPECT_EQ(mac.open("/tmp/Book"), std::nullopt);
  EXPECT_EQ(bin.args("open"), "/tmp/Book\n");
  EXPECT_EQ(mac.open("-n"), "There is nothing that can be opened there.");
  EXPECT_TRUE(mac.notify("TallyLeaf", "Sprint done", "25 net words in 5 min")) << "its status is no verdict";
  EXPECT_EQ(bin.args("osascript"),
            "-e\ndisplay notification \"25 net words in 5 min\" with title \"TallyLeaf\" subtitle \"Sprint done\"\n");
  EXPECT_TRUE(mac.has_display());
}

// With PATH naming an empty folder, notify returns false and open names the missing program.
TEST(MacDesktop, WithoutItsProgramsNothingIsShownOrOpened) {
  ReaderScratch empty;
  EnvOverride path("PATH", empty.path().string());
  const Desktop mac = macos_desktop();
  EXPECT_FALSE(mac.notify("TallyLeaf", "Sprint done", "text"));
  EXPECT_EQ(mac.open("/tmp"), "No program to open it with was found (open is not installed).");
}

// DISPLAY or WAYLAND_DISPLAY must be set and non-empty; empty strings count the same as unset.
// std::nullopt unsets the variable for the case.
TEST(LinuxDesktop, AGraphicalSessionIsOneThatNamesADisplay) {
  struct Case {
    std::optional<std::string> x11;      // DISPLAY
    std::optional<std::string> wayland;  // WAYLAND_DISPLAY
    bool display;                        // what the table says
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, false},
                                         {"", "", false},
                                         {":0", std::nullopt, true},
                                         {std::nullopt, "wayland-0", true}}) {
    EnvOverride x11("DISPLAY", c.x11);
    EnvOverride wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(linux_desktop().has_display(), c.display) << c.x11.value_or("(unset)") << " " << c.wayland.value_or("(unset)");
  }
}

// The home folder follows HOME. The macOS state folder is ~/Library/Application Support. On Linux,
// XDG_STATE_HOME is used only when it is absolute; otherwise it is ~/.local/state. With HOME
// empty, the Linux home still comes from the password database, so it is non-empty and is not the
// scratch folder.
TEST(DesktopFolders, HomeAndStateFoldersFollowEachSystemsRules) {
  ReaderScratch home;
  EnvOverride home_env("HOME", home.path().string());
  EXPECT_EQ(home_folder(), home.path());
  EXPECT_EQ(linux_desktop().home_folder(), home.path());
  EXPECT_EQ(macos_desktop().state_folder(), home.path() / "Library" / "Application Support");
  {
    EnvOverride xdg("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(linux_desktop().state_folder(), home.path() / ".local" / "state");
  }
  {
    EnvOverride xdg("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(linux_desktop().state_folder(), home.path() / ".local" / "state") << "a relative one is ignored";
  }
  {
    EnvOverride xdg("XDG_STATE_HOME", "/var/tmp/state");
    EXPECT_EQ(linux_desktop().state_folder(), "/var/tmp/state");
  }
  EnvOverride no_home("HOME", "");
  EXPECT_FALSE(linux_desktop().home_folder().empty()) << "the password database knows it";
  EXPECT_NE(linux_desktop().home_folder(), home.path());
}

// Both tables refuse sounds and speech with false, and refuse installing or removing a job with
// the same sentence. The job is filled in completely, so the refusal cannot come from a bad job.
TEST(DesktopTables, WhatIsStillToComeRefusesPlainlyOnBothSystems) {
  for (const Desktop& d : {linux_desktop(), macos_desktop()}) {
    EXPECT_FALSE(d.play_sound("Glass", 2));
    EXPECT_FALSE(d.speak("word"));
    DailyJob job;
    job.label = "app.tallyleaf.nightly";
    job.hour = 23;
    job.minute = 59;
    job.command = {"tallyleaf-gui", "--autosnap"};
    EXPECT_EQ(d.install_job(job), "Scheduled jobs cannot be set up on this system yet.");
    EXPECT_EQ(d.remove_job(job.label), "Scheduled jobs cannot be set up on this system yet.");
  }
}

using ScopedDesktopTest = testing::ServiceTest;

// ScopedDesktop swaps in a table for its scope, and assigning desktop().open changes that swapped
// table. reveal_export turns the opener's refusal into a ServiceError with status 500, prefixing
// "Could not open the folder: ".
TEST_F(ScopedDesktopTest, ATestTableServesTheServiceAndTheRealOneComesBack) {
  chapter("chap01.md", 3);
  book_file("tallyleaf-history.csv", "date,total\n");
  open_book();
  std::vector<std::string> opened;
  {
    ScopedDesktop swap;
    desktop().open = [&](const std::string& target) -> std::optional<std::string> {
      opened.push_back(target);
      return "The stand-in opener declined.";
    };
    try {
      app::reveal_export("tallyleaf-history.csv");
      ADD_FAILURE() << "the refusal was lost";
    } catch (const app::ServiceError& e) {
      EXPECT_EQ(e.detail(), "Could not open the folder: The stand-in opener declined.");
      EXPECT_EQ(e.status(), 500);
    }
    // `quiet` is a copy of the Linux table with only has_display replaced, and the inner
    // ScopedDesktop nests inside `swap`.
    Desktop quiet = linux_desktop();
    quiet.has_display = [] { return false; };
    ScopedDesktop inner(quiet);
    EXPECT_FALSE(desktop().has_display());
  }
  // The refusing opener was called exactly once, with the book's folder rather than the exported
  // file.
  EXPECT_EQ(opened, std::vector<std::string>{book().string()});
  // Both scopes have ended, so a real xdg-open on PATH must now receive the folder, and
  // reveal_export returns {"ok": true}.
  StandIns bin;
  bin.add("xdg-open");
  EXPECT_EQ(app::reveal_export("tallyleaf-history.csv"), (Json{{"ok", true}}));
  EXPECT_EQ(bin.args("xdg-open"), book().string() + "\n") << "the system's own table is back";
}

}  // namespace
}  // namespace tallyleaf::platform
