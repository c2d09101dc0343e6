// The configuration record of the command-line tool: defaults, and the file
// beside the program that overrides them.
#ifndef TALLYLEAF_CLI_CONFIG_H_
#define TALLYLEAF_CLI_CONFIG_H_

#include <filesystem>
#include <string>

#include "engine/json_io.h"

namespace tallyleaf::cli {

// The base settings and their defaults.
const Json& DEFAULTS();

inline constexpr const char* CONFIG_NAME = ".tallyleaf_config.json";

// The configuration file in use: by default ".tallyleaf_config.json" in the
// folder that holds the program itself.
std::filesystem::path config_file();
void set_config_file(const std::filesystem::path& path);

// DEFAULTS with every key of the configuration file laid over them. A missing
// or damaged file leaves the defaults, silently.
Json load_config();

// Writes the whole record; a file-system error is ignored.
void save_config(const Json& cfg);

// A folder setting as the writer should read it: no "." components and no
// final separator ("." for the current folder).
std::string normalised_folder(const std::string& dir);

}  // namespace tallyleaf::cli

#endif  // TALLYLEAF_CLI_CONFIG_H_
