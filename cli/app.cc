#include "cli/app.h"

namespace tallyleaf::cli {

int run(int, char**) { return 0; }

}  // namespace tallyleaf::cli
