// What the macOS and the Linux tables share, both systems being POSIX:
// starting the desktop's opener detached, running a notification command
// with a time limit, the home folder, and the answer of an operation that is
// not there yet. Internal to the platform folder.
#ifndef TALLYLEAF_APP_PLATFORM_POSIX_H_
#define TALLYLEAF_APP_PLATFORM_POSIX_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "engine/process.h"

namespace tallyleaf::platform::detail {

// Starts `argv` (the opener and its target) in a process group of its own,
// with /dev/null for its standard streams, and reaps it in the background
// when it ends. A link is not waited for; a folder or file (a target that
// `opener_is_waited_for`) is waited for at most ten seconds, and an opener
// that ends with a failure status by then is a failure, while one still
// running is left running and counts as done. Nothing on success, else a
// sentence: the target is refused when it is empty or looks like an option,
// and a missing, unstartable or failing opener is named.
std::optional<std::string> run_opener(const std::vector<std::string>& argv);

// Runs a notification command and waits for it at most a short time limit;
// a hung service cannot hold up the caller.
ProcessResult run_notification(const std::vector<std::string>& argv);

// HOME, else the password database's home folder, else "/".
std::filesystem::path user_home();

// The table entries of the operations that are still to come: each refuses
// plainly (false, or a sentence).
void fill_not_built(Desktop& desktop);

}  // namespace tallyleaf::platform::detail

#endif  // TALLYLEAF_APP_PLATFORM_POSIX_H_
