// The entry point of `tallyleaf-gui`.
#include "app/launcher/launcher.h"

int main(int argc, char** argv) { return tallyleaf::launcher::launcher_main(argc, argv); }
