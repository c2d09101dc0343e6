// The desktop application's settings: where its configuration file lives,
// reading it (the base defaults laid under what the file holds), saving it
// whole, and the writing day its `day_start` gives.
//
// The file is "config.json" in the per-user configuration folder, chosen once
// when the service starts; the command line keeps a file of its own. Both go
// through the engine's settings file, so they read and write alike.
#ifndef TALLYLEAF_APP_SERVICES_SETTINGS_H_
#define TALLYLEAF_APP_SERVICES_SETTINGS_H_

#include <filesystem>

#include "engine/dates.h"
#include "engine/json_io.h"

namespace tallyleaf::app {

// The per-user configuration folder: TALLYLEAF_CONFIG_DIR exactly, else the
// platform's folder for settings with "TallyLeaf" in it (or the legacy
// "QuireLog" when only that exists).
std::filesystem::path configuration_folder();

// Points the configuration file at "config.json" in the configuration folder
// and renames the folder's files left under the former ".quirelog_" prefix.
// Called once when the service starts (the launcher and the tests).
void init_service();

// The configuration file in use: the one init_service chose (or a test set),
// else "config.json" in the configuration folder as it is now.
std::filesystem::path settings_file();
// Points the configuration file elsewhere (init_service and the tests).
void set_settings_file(const std::filesystem::path& file);

// The configuration: the base defaults laid under what the file holds.
Json load_cfg();
// Writes the whole record, creating the configuration folder first; a file
// that cannot be written is silently not written (the old one is kept).
void save_cfg(const Json& cfg);

// The writing day for the configuration's `day_start`.
Date writing_day(const Json& cfg);

}  // namespace tallyleaf::app

#endif  // TALLYLEAF_APP_SERVICES_SETTINGS_H_
