// The launcher's headless jobs: the nightly save and the evening reminder.
// Each prints at most one line and gives the exit status; neither starts the
// server nor a window.
#ifndef TALLYLEAF_APP_LAUNCHER_HEADLESS_H_
#define TALLYLEAF_APP_LAUNCHER_HEADLESS_H_

#include <optional>
#include <string>

namespace tallyleaf::launcher {

int run_autosnap(const std::optional<std::string>& folder);
int run_remind(const std::optional<std::string>& folder, bool notify);

}  // namespace tallyleaf::launcher

#endif  // TALLYLEAF_APP_LAUNCHER_HEADLESS_H_
