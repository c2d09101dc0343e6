// The service's clock: the system's readings when nothing is set, and a set
// clock that stands still, moves only when told, is read the same on every
// thread and gives the earlier clock back when it ends.
#include "app/services/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace tallyleaf::app {
namespace {

using std::chrono::system_clock;

TEST(Clock, WithoutATestClockTheSystemsClocksAreRead) {
  const double first = monotonic_seconds();
  const system_clock::time_point before = system_clock::now();
  const system_clock::time_point wall = wall_clock();
  const system_clock::time_point after = system_clock::now();
  EXPECT_LE(first, monotonic_seconds());
  EXPECT_LE(before, wall);
  EXPECT_LE(wall, after);
}

TEST(Clock, ASetClockMovesOnlyWhenToldAndGivesTheEarlierOneBack) {
  const system_clock::time_point noon = system_clock::from_time_t(1'800'000'000);
  {
    ScopedClock clock(100, noon);
    EXPECT_EQ(monotonic_seconds(), 100);
    EXPECT_EQ(wall_clock(), noon);
    clock.advance(30.5);
    EXPECT_EQ(monotonic_seconds(), 130.5);
    EXPECT_EQ(wall_clock(), noon + std::chrono::milliseconds(30'500));
    double seen = 0;
    std::thread([&] { seen = monotonic_seconds(); }).join();
    EXPECT_EQ(seen, 130.5) << "every thread reads the set clock";
    {
      ScopedClock inner(5);
      EXPECT_EQ(monotonic_seconds(), 5);
      inner.set_wall(noon - std::chrono::hours(24));
      EXPECT_EQ(wall_clock(), noon - std::chrono::hours(24));
    }
    EXPECT_EQ(monotonic_seconds(), 130.5);
    EXPECT_EQ(wall_clock(), noon + std::chrono::milliseconds(30'500));
  }
  const system_clock::time_point before = system_clock::now();
  EXPECT_LE(before, wall_clock()) << "the system's wall clock is back";
}

}  // namespace
}  // namespace tallyleaf::app
