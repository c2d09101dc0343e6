// The `tallyleaf` program: options, configuration and the order in which a run
// acts on them.
#ifndef TALLYLEAF_CLI_APP_H_
#define TALLYLEAF_CLI_APP_H_

namespace tallyleaf::cli {

// Runs the program and returns its exit status.
int run(int argc, char** argv);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_APP_H_
