// The folder watcher's thread and its look at the folder.
#include "app/services/watcher.h"

namespace tallyleaf::app {

void start_watcher() {}
void stop_watcher() {}
void watch_tick(std::optional<double> /*now*/) {}
void reset_watch() {}

}  // namespace tallyleaf::app
