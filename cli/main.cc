/*
 * Program entry point: hands the arguments to run and returns its result as the exit status.
 */
#include "cli/app.h"

int main(int argc, char** argv) { return tallyleaf::cli::run(argc, argv); }
