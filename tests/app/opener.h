// A stand-in for the desktop's opener in tests: a folder put first on PATH
// that holds an "xdg-open" script of the test's choosing, which writes what
// it was given, where its standard streams lead and its process id into the
// folder, and then does what the test asks (ends, or hangs).
#ifndef TALLYLEAF_TESTS_APP_OPENER_H_
#define TALLYLEAF_TESTS_APP_OPENER_H_

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/reader_scratch.h"

namespace tallyleaf::testing {

class FakeOpener {
 public:
  // `then` is the script's last command: "exit 0", "exec sleep 60", ...
  explicit FakeOpener(const std::string& then)
      : path_("PATH", folder_.path().string()) {
    folder_.script("xdg-open", "PATH=/usr/bin:/bin\nprintf '%s' \"$1\" > \"" + file("arg.tmp") + "\"\n" +
                                   "mv \"" + file("arg.tmp") + "\" \"" + file("arg") + "\"\n" +
                                   "fds=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n" +
                                   "printf '%s\\n' $fds > \"" + file("fds") + "\"\n" +
                                   "echo $# > \"" + file("argc") + "\"\n" +
                                   "echo $$ > \"" + file("pid.tmp") + "\"\n" +
                                   "mv \"" + file("pid.tmp") + "\" \"" + file("pid") + "\"\n" + then + "\n");
  }
  // An opener that is not there at all: PATH names an empty folder.
  FakeOpener() : path_("PATH", folder_.path().string()) {}

  ~FakeOpener() {
    if (std::filesystem::exists(folder_.path() / "pid")) ::kill(-std::stoi(folder_.read("pid")), SIGKILL);
  }

  // The content of a file the script wrote, waiting for it at most 20 seconds.
  std::optional<std::string> wait_for(const std::string& name) const {
    for (int i = 0; i < 400; ++i) {
      if (std::filesystem::exists(folder_.path() / name)) return folder_.read(name);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  std::string file(const std::string& name) const { return (folder_.path() / name).string(); }

 private:
  ReaderScratch folder_;  // holds the script and what it writes
  EnvOverride path_;      // PATH while the test runs
};

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_APP_OPENER_H_
