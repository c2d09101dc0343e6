/*
 * Runs real programs through run_process and start_detached to check several behaviours: arguments
 * passed without a shell, capture of both streams, empty input, output caps, time limits that kill
 * the whole process group, and reaping of each child. find_program is checked against PATH values
 * built from scratch folders.
 */
#include "engine/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "support/reader_scratch.h"

namespace tallyleaf {
namespace {

using namespace std::chrono_literals;
using testing::EnvOverride;
using testing::ReaderScratch;

// Whether process `pid` is gone (or only a zombie that its new parent will reap).
bool process_gone(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // No /proc entry means the process has been reaped entirely.
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may contain ')', so the state letter sits two characters after
  // the last one.
  size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ProcessRun, CapturesBothStreamsAndTheExitStatus) {
  ProcessResult r = run_process({"sh", "-c", "printf 'out text'; printf 'err text' >&2; exit 3"});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.out, "out text");
  EXPECT_EQ(r.err, "err text");
  // Reaped: the child is no longer ours to wait for.
  EXPECT_EQ(::waitpid(static_cast<pid_t>(r.pid), nullptr, WNOHANG), -1);
}

TEST(ProcessRun, ArgumentsReachTheProgramUntouchedByAnyShell) {
  ProcessResult r = run_process({"printf", "%s|", "a b", "$HOME", "*", "`x`;"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out, "a b|$HOME|*|`x`;|");
}

TEST(ProcessRun, StandardInputIsEmpty) {
  // cat ends only at end of input, so a standard input left open would show as timed_out after 5s.
  ProcessResult r = run_process({"cat"}, {.time_limit = 5s});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.timed_out);
}

TEST(ProcessRun, LargeOutputIsReadWhileTheProgramRunsAndCappedWhenAsked) {
  // Three million bytes is far more than a pipe buffer holds, so the child would block unless its
  // output is drained while it runs.
  ProcessResult all = run_process({"head", "-c", "3000000", "/dev/zero"});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.out.size(), 3'000'000u);
  ProcessOptions capped;
  capped.max_output = 1000;
  ProcessResult some = run_process({"head", "-c", "3000000", "/dev/zero"}, capped);
  EXPECT_TRUE(some.ok());
  EXPECT_EQ(some.out.size(), 1000u);
  EXPECT_TRUE(some.out_truncated);
}

TEST(ProcessRun, OverrunKillsTheWholeGroupAndLeavesNoZombie) {
  // The shell starts a helper in the background and reports its id, then waits.
  ProcessResult r = run_process({"sh", "-c", "sleep 30 & echo $!; wait"}, {.time_limit = 300ms});
  ASSERT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(::waitpid(static_cast<pid_t>(r.pid), nullptr, WNOHANG), -1);
  // The shell echoed the background sleep's pid before the kill, so out holds just that number.
  long helper = std::stol(r.out);
  // Another parent reaps the killed sleep, so its end is polled for up to a second (100 × 10ms).
  for (int i = 0; i < 100 && !process_gone(helper); ++i) ::usleep(10'000);
  EXPECT_TRUE(process_gone(helper));
}

TEST(ProcessRun, HelperKeepingTheOutputOpenDoesNotHoldUpTheCaller) {
  // The background sleep inherits standard output and keeps it open for 30s; the call must still
  // return once the shell itself exits.
  ProcessResult r = run_process({"sh", "-c", "sleep 30 & echo started"}, {.time_limit = 20s});
  EXPECT_TRUE(r.ok());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "started\n");
}

TEST(ProcessRun, BrokenPipeEndsTheChildQuietlyEvenWhenTheEngineIgnoresIt) {
  // The engine's own SIGPIPE setting is saved in old and put back right after the run.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  // With SIGPIPE ignored, `yes` would complain about a broken pipe on
  // standard error; with the default action restored it just ends.
  ProcessResult r = run_process({"sh", "-c", "yes | head -n 1"}, {.time_limit = 20s});
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "y\n");
  EXPECT_EQ(r.err, "");
}

TEST(ProcessRun, MissingProgramIsNotStarted) {
  ProcessResult r = run_process({"tallyleaf-no-such-program-here"});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.start_error.empty());
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(run_process({}).started);
}

TEST(ProcessRun, WorkingFolderIsUsed) {
  ReaderScratch dir;
  ProcessOptions options;
  options.working_dir = dir.path();
  ProcessResult r = run_process({"pwd"}, options);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out, dir.path().string() + "\n");
}

TEST(ProcessRun, DetachedStartReturnsAtOnce) {
  ReaderScratch dir;
  auto marker = dir.path() / "done";
  // With sh -c, the word after the script becomes $0, so the marker path reaches the script as
  // data, not as shell text.
  ASSERT_TRUE(start_detached({"sh", "-c", "echo x > \"$0\"", marker.string()}));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) ::usleep(10'000);
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(start_detached({"tallyleaf-no-such-program-here"}));
}

TEST(ProcessLookup, SearchPathIsWalkedInOrderSkippingEmptyEntries) {
  ReaderScratch first, second;
  second.script("tool", "exit 0\n");
  first.write("tool", "not runnable");  // present but not executable
  // The leading ':' and the '::' are empty entries; first holds a non-executable tool, so the
  // search must go on to second.
  EnvOverride path("PATH", ":" + first.path().string() + "::" + second.path().string());
  EXPECT_EQ(find_program("tool"), second.path() / "tool");
  EXPECT_EQ(find_program("absent-tool"), std::nullopt);
  EXPECT_EQ(find_program(""), std::nullopt);
  EXPECT_EQ(find_program((second.path() / "tool").string()), second.path() / "tool");
  EnvOverride empty("PATH", "");
  EXPECT_EQ(find_program("tool"), std::nullopt);
}

}  // namespace
}  // namespace tallyleaf
