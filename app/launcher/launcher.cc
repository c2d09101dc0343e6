// The launcher's run.
#include "app/launcher/launcher.h"

#include <iostream>

namespace tallyleaf::launcher {

void say(const std::string& msg) { std::cout << msg << std::endl; }
int pick_port(int preferred) { return preferred; }
bool wait_ready(const std::string& /*url*/, double /*timeout_s*/) { return false; }
int launcher_main(int /*argc*/, char** /*argv*/) { return 1; }

}  // namespace tallyleaf::launcher
