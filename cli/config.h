// The configuration record of the command-line tool: defaults, and the file
// beside the program that overrides them.
#ifndef TALLYLEAF_CLI_CONFIG_H_
#define TALLYLEAF_CLI_CONFIG_H_

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "engine/json_io.h"
#include "engine/settings_file.h"

namespace tallyleaf::cli {

// The base settings and their defaults (the engine's, shared with the application).
using tallyleaf::DEFAULTS;

inline constexpr const char* CONFIG_NAME = ".tallyleaf_config.json";

// The configuration file in use: by default ".tallyleaf_config.json" in the
// folder that holds the program itself.
std::filesystem::path config_file();
void set_config_file(const std::filesystem::path& path);

// DEFAULTS with every key of the configuration file laid over them, after the
// files of its folder left under the former prefix are renamed. A missing
// file leaves the defaults silently; a file that is not a JSON object leaves
// them too, after one "Warning:" line on `err` naming the file.
Json load_config(std::ostream& err = std::cerr);

// Replaces the file with the whole record (the old file survives a failed
// write). Returns nothing when it was written, else why it
// could not be (the system's reason, such as "Permission denied"); callers
// that need not tell the writer ignore it.
std::optional<std::string> save_config(const Json& cfg);

// A folder setting as the writer should read it: no "." components and no
// final separator ("." for the current folder).
std::string normalised_folder(const std::string& dir);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_CONFIG_H_
