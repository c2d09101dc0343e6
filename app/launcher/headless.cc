// The nightly save and the evening reminder, run without a server or window.
#include "app/launcher/headless.h"

namespace tallyleaf::launcher {

int run_autosnap(const std::optional<std::string>& /*folder*/) { return 1; }
int run_remind(const std::optional<std::string>& /*folder*/, bool /*notify*/) { return 1; }

}  // namespace tallyleaf::launcher
