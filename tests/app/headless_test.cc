// The headless jobs as the scheduled jobs run them (the real `tallyleaf-gui`
// program), the nightly save racing the application's own saves, and the
// notification command.
#include "app/launcher/headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/platform/platform.h"
#include "app/services/history_edit.h"
#include "engine/process.h"
#include "support/service_scratch.h"

namespace tallyleaf::app {
namespace {

using testing::RunResult;

// Runs the built GUI program as a separate process, with its configuration folder pointed at this
// test's folder, so it reads and writes the test's settings and not the user's.
class HeadlessTest : public testing::ServiceTest {
 protected:
  // Runs `tallyleaf-gui` with this test's configuration folder.
  RunResult gui(const std::vector<std::string>& args) const {
    // The process runs with the book folder as its working directory and the configuration
    // variable added to its environment.
    return testing::run_program(TALLYLEAF_GUI_BINARY, args, book(), "",
                                {"TALLYLEAF_CONFIG_DIR=" + configuration_folder().string()});
  }
};

// The cases run in order and build on each other. "nothing changed" relies on the first save, the
// run without -d relies on the folder remembered from before, and "held" leaves chap02 at zero for
// later cases.
TEST_F(HeadlessTest, NightlySavePrintsOneLineAndItsStatus) {
  chapter("chap01.md", 1234);
  chapter("chap02.md", 1000);
  // One step of the run: what is changed first, the options passed, and the exact output and exit
  // status expected.
  struct Case {
    const char* name;                                      // the situation
    std::function<void()> arrange;                          // what is done first
    std::vector<std::string> args;                          // the options after --autosnap
    std::string line;                                       // the printed line
    int status;                                             // the exit status
  };
  const std::string dir = book().string();
  // 1234 + 1000 words print as 2,234 with a thousands separator. When a chapter falls to zero, the
  // save is held and only the 1,234 remaining words are reported. Both folder errors exit with
  // status 1.
  const std::vector<Case> cases = {
      {"first save", [] {}, {"-d", dir}, "TallyLeaf autosnap: saved, 2,234 words\n", 0},
      {"nothing changed", [] {}, {"-d", dir}, "TallyLeaf autosnap: unchanged, 2,234 words\n", 0},
      {"the folder opened last", [] {}, {}, "TallyLeaf autosnap: unchanged, 2,234 words\n", 0},
      {"held", [this] { chapter("chap02.md", 0); }, {}, "TallyLeaf autosnap: held, 1,234 words (chap02.md now counts 0 words)\n", 0},
      {"switched off",
       [] {
         Json cfg = load_cfg();
         cfg["autosave"] = false;
         save_cfg(cfg);
       },
       {},
       "TallyLeaf autosnap: off\n",
       0},
      {"a folder that is not there", [] {}, {"-d", dir + "/missing"}, "TallyLeaf: '" + dir + "/missing' is not a folder.\n", 1},
      {"no folder configured",
       [] {
         Json cfg = load_cfg();
         cfg["dir"] = "";
         save_cfg(cfg);
       },
       {},
       "TallyLeaf: No manuscript folder yet. Open one in TallyLeaf first, or pass -d FOLDER.\n",
       1},
  };
  for (const Case& c : cases) {
    // Names the case in any failure inside this iteration.
    SCOPED_TRACE(c.name);
    // The change is made before the options are built and the program runs.
    c.arrange();
    std::vector<std::string> args = {"--autosnap"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = gui(args);
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(HeadlessTest, NightlySaveThatCannotWriteExitsWithOne) {
  chapter("chap01.md", 10);
  // A directory where the history file belongs makes the read fail. The line still reports the
  // counted 10 words, and the status is 1.
  std::filesystem::create_directory(book() / HISTORY_FILE);
  RunResult r = gui({"--autosnap", "-d", book().string()});
  EXPECT_EQ(r.out, "TallyLeaf autosnap: error, 10 words (Could not read .tallyleaf_history.json: Is a directory.)\n");
  EXPECT_EQ(r.status, 1);
}

// One thread runs the real program twelve times, growing chap02 to 100 + i words each time.
// Meanwhile this thread edits past days in-process through set_snapshot, so both writers share the
// history and activity files.
TEST_F(HeadlessTest, NightlyJobAndApplicationSavingAtOnceLoseNothing) {
  chapter("chap01.md", 5000);
  chapter("chap02.md", 100);
  open_project(book().string());
  // The nightly job saves again and again while the writer edits past days.
  std::atomic<bool> done{false};
  std::string last_line;
  std::thread nightly([&] {
    for (int i = 1; i <= 12; ++i) {
      {
        std::ofstream out(book() / "chap02.md", std::ios::trunc);
        out << testing::prose(100 + i);
      }
      ProcessResult r = run_process({TALLYLEAF_GUI_BINARY, "--autosnap", "-d", book().string()});
      // Runs that print nothing leave the last recorded line in place.
      if (!r.out.empty()) last_line = r.out;
    }
    done = true;
  });
  int edits = 0;
  // Keeps editing until the job has finished and at least twelve edits are made, so edits can
  // exceed twelve; every one of them is checked below.
  while (!done || edits < 12) {
    ++edits;
    // Edit n sets the day n days back to 1000 + n.
    set_snapshot({{"date", day_before(edits)}, {"total", 1000 + edits}});
    // A writer's edits come apart in time: saved back to back, they could
    // keep the history's lock taken for longer than the job waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Joins before reading, so last_line and the files are final.
  nightly.join();

  Json hist = history();
  ASSERT_TRUE(hist.is_array()) << "the history is whole";
  std::map<std::string, long long> totals;
  for (const Json& s : hist) totals[s["date"].get<std::string>()] = s["total"].get<long long>();
  // A missing or different total means a job save overwrote that edit.
  for (int i = 1; i <= edits; ++i) EXPECT_EQ(totals[day_before(i)], 1000 + i) << "edit of " << day_before(i) << " lost";
  // The last run wrote 112 words to chap02, so the total is 5000 + 112 = 5112.
  EXPECT_EQ(last_line, "TallyLeaf autosnap: saved, 5,112 words\n");
  EXPECT_EQ(totals[today()], 5112) << "the nightly job's last save lost";
  Json activity = data_file(ACTIVITY_FILE);
  ASSERT_TRUE(activity.is_object()) << "the activity log is whole";
  EXPECT_EQ(activity["last"]["chapters"]["chap02.md"], 112);
  // No lock or temporary file may be left in the book folder.
  for (const auto& e : std::filesystem::directory_iterator(book())) {
    EXPECT_FALSE(e.path().extension() == ".lock" || e.path().extension() == ".tmp") << e.path();
  }
}

// For AppleScript, double quotes become single quotes and the backslash becomes a space, so the
// quoted strings cannot be closed early. For notify-send, each piece is its own argument after
// "--", so a leading dash or shell syntax stays plain text.
TEST(NotificationCommand, PassesTheTextAsDataAndKeepsAppleScriptQuotesClosed) {
  const std::string text = R"(Write 1,200 words "today" \ or "else)";
  EXPECT_EQ(platform::detail::notification_command(true, "TallyLeaf", "Today's target", text),
            (std::vector<std::string>{"osascript", "-e",
                                      "display notification \"Write 1,200 words 'today'   or 'else\" with title "
                                      "\"TallyLeaf\" subtitle \"Today's target\""}));
  EXPECT_EQ(platform::detail::notification_command(false, "TallyLeaf", "Today's target", "-x; $(rm -rf ~)"),
            (std::vector<std::string>{"notify-send", "--app-name=TallyLeaf", "--", "TallyLeaf: Today's target",
                                      "-x; $(rm -rf ~)"}));
}

TEST(Notify, RunsTheNotificationServiceWhenOneAnswersAndReportsWhenNone) {
  testing::ReaderScratch bin;
  const std::filesystem::path record = bin.path() / "args";
  // The script writes each argument it receives on its own line into the record file.
  bin.script("notify-send", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + "'\n");
  // Putting the scratch folder first on PATH makes this notify-send the one that is found.
  std::string path = bin.path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  testing::EnvOverride env_path("PATH", path);
  {
    // A set bus address is enough for the notification to be sent, even though nothing listens
    // there.
    testing::EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    EXPECT_TRUE(platform::desktop().notify("TallyLeaf", "Today's target", "Write \"500\" words"));
    EXPECT_EQ(bin.read("args"), "--app-name=TallyLeaf\n--\nTallyLeaf: Today's target\nWrite \"500\" words\n");
  }
  std::filesystem::remove(record);
  {
    // With no bus address and a runtime folder holding no bus, notify returns false without
    // running the command, which the missing record proves.
    testing::EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    testing::EnvOverride runtime("XDG_RUNTIME_DIR", bin.path().string());
    EXPECT_FALSE(platform::desktop().notify("TallyLeaf", "Today's target", "text")) << "no session bus: nothing to answer";
    EXPECT_FALSE(std::filesystem::exists(record));
  }
  // A notify-send that exits with 1 makes notify report failure.
  bin.script("notify-send", "exit 1\n");
  testing::EnvOverride bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  EXPECT_FALSE(platform::desktop().notify("TallyLeaf", "Today's target", "text")) << "the service did not answer";
}

}  // namespace
}  // namespace tallyleaf::app
