// The service's clock: the monotonic seconds that time quiet periods and
// sprints, and the wall clock that dates and stamps what is saved, behind one
// seam that a test can set by hand (`ScopedClock`), so time-driven rules can
// be followed without waiting.
#ifndef TALLYLEAF_APP_SERVICES_CLOCK_H_
#define TALLYLEAF_APP_SERVICES_CLOCK_H_

#include <chrono>

namespace tallyleaf::app {

// Seconds on a clock that never goes back and does not follow changes of
// the system's time (for intervals only: its zero means nothing).
double monotonic_seconds();

// The wall clock now.
std::chrono::system_clock::time_point wall_clock();

// A clock that stands still until the test moves it. While one lives, both
// readings above come from it, on every thread; when it ends, the clock that
// was in use before it is back. REQUIRES: guards end in the reverse order of
// their making (as scopes do).
class ScopedClock {
 public:
  explicit ScopedClock(double monotonic = 1000.0,
                       std::chrono::system_clock::time_point wall = std::chrono::system_clock::time_point{});
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

  // Moves both readings on by `seconds`.
  void advance(double seconds);
  // Sets the wall clock alone.
  void set_wall(std::chrono::system_clock::time_point wall);

 private:
  bool had_before_ = false;                              // whether a clock was set before this one
  double monotonic_before_ = 0;                          // its monotonic reading
  std::chrono::system_clock::time_point wall_before_{};  // its wall reading
};

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_CLOCK_H_
