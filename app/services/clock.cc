// The clock seam: the readings of a clock set by a test when one is, of the
// system's clocks otherwise.
#include "app/services/clock.h"

#include <mutex>

namespace tallyleaf::app {

namespace {

// The clock a test set, if any.
struct SetClock {
  std::mutex mutex;                               // guards the fields: readers run on any thread
  bool set = false;                               // whether a test clock is in use
  double monotonic = 0;                           // its monotonic reading
  std::chrono::system_clock::time_point wall{};   // its wall reading
};

SetClock& set_clock() {
  static SetClock clock;
  return clock;
}

}  // namespace

double monotonic_seconds() {
  SetClock& c = set_clock();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.set) return c.monotonic;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point wall_clock() {
  SetClock& c = set_clock();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.set) return c.wall;
  }
  return std::chrono::system_clock::now();
}

ScopedClock::ScopedClock(double monotonic, std::chrono::system_clock::time_point wall) {
  SetClock& c = set_clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  had_before_ = c.set;
  monotonic_before_ = c.monotonic;
  wall_before_ = c.wall;
  c.set = true;
  c.monotonic = monotonic;
  c.wall = wall;
}

ScopedClock::~ScopedClock() {
  SetClock& c = set_clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.set = had_before_;
  c.monotonic = monotonic_before_;
  c.wall = wall_before_;
}

void ScopedClock::advance(double seconds) {
  SetClock& c = set_clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.monotonic += seconds;
  c.wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
}

void ScopedClock::set_wall(std::chrono::system_clock::time_point wall) {
  SetClock& c = set_clock();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.wall = wall;
}

}  // namespace tallyleaf::app
