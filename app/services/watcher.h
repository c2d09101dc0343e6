// The folder watcher: a background thread that looks at the open folder's
// chapter files (names, times, sizes) every POLL_SECS, raises the change
// counter when they change, and autosaves once they have been quiet for
// QUIET_SECS, or at the latest MAX_WAIT_SECS after the first unsaved change.
#ifndef TALLYLEAF_APP_SERVICES_WATCHER_H_
#define TALLYLEAF_APP_SERVICES_WATCHER_H_

#include <optional>

namespace tallyleaf::app {

inline constexpr double POLL_SECS = 15;
inline constexpr double QUIET_SECS = 30;
inline constexpr double MAX_WAIT_SECS = 300;

// Starts the thread unless one runs.
void start_watcher();
// Signals the thread to stop, then autosaves quietly with "shutdown".
void stop_watcher();
// One look at the folder at monotonic time `now` (the clock when absent).
void watch_tick(std::optional<double> now = std::nullopt);
// Takes the folder as it is now as the new starting point.
void reset_watch();

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_WATCHER_H_
