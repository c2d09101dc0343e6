// Tests of opening with the desktop's opener: a missing opener gives a plain
// sentence, a hanging one holds the caller at most a short limit, and the
// opener runs without a shell, in its own process group, with /dev/null for
// its streams, and is reaped when it ends.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/opener.h"
#include "app/platform/platform.h"

namespace tallyleaf::platform {
namespace {

using testing::FakeOpener;

// Whether the process is gone entirely (not even a zombie left), waiting at
// most 20 seconds for it.
bool reaped(pid_t pid) {
  for (int i = 0; i < 400; ++i) {
    if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(OpenWithDesktop, AMissingOpenerIsSaidPlainly) {
  FakeOpener none;
  const std::optional<std::string> error = desktop().open("/tmp");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "No program to open it with was found (xdg-open is not installed).");
}

TEST(OpenWithDesktop, AHangingOpenerRunsDetachedAndIsReapedWhenItEnds) {
  FakeOpener opener("exec sleep 60");
  const std::string target = "/tmp/a folder/with $(touch x) 'quotes'";
  EXPECT_FALSE(desktop().open(target));  // returns while the opener still sleeps
  const std::optional<std::string> pid_text = opener.wait_for("pid");
  ASSERT_TRUE(pid_text);
  const pid_t pid = std::stoi(*pid_text);
  EXPECT_EQ(opener.wait_for("arg"), target);  // one argument, exactly as given
  EXPECT_EQ(opener.wait_for("argc"), "1\n");
  EXPECT_EQ(opener.wait_for("fds"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_EQ(getpgid(pid), pid);  // a process group of its own
  EXPECT_NE(getpgid(pid), getpgrp());
  EXPECT_FALSE(std::filesystem::exists("x"));
  ASSERT_EQ(kill(-pid, SIGKILL), 0);
  EXPECT_TRUE(reaped(pid));
}

TEST(OpenWithDesktop, AnOpenerThatEndsLeavesNoZombie) {
  FakeOpener opener("exit 3");
  EXPECT_FALSE(desktop().open("mailto:someone@example.org?subject=Hi"));
  const std::optional<std::string> pid_text = opener.wait_for("pid");
  ASSERT_TRUE(pid_text);
  EXPECT_TRUE(reaped(std::stoi(*pid_text)));
  EXPECT_EQ(opener.wait_for("arg"), "mailto:someone@example.org?subject=Hi");
}

TEST(OpenWithDesktop, ATargetThatLooksLikeAnOptionIsRefused) {
  FakeOpener opener("exit 0");
  EXPECT_TRUE(desktop().open("--help"));
  EXPECT_TRUE(desktop().open(""));
}

}  // namespace
}  // namespace tallyleaf::platform
