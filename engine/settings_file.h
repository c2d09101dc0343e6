// The settings file that the command line and the desktop application share
// in shape: the base settings with their defaults, reading a file laid over
// them, and replacing a file whole. Where the file lives is each front end's
// own business.
#ifndef TALLYLEAF_ENGINE_SETTINGS_FILE_H_
#define TALLYLEAF_ENGINE_SETTINGS_FILE_H_

#include <filesystem>
#include <iostream>

#include "engine/json_io.h"

namespace tallyleaf {

// The base settings and their defaults.
const Json& DEFAULTS();

// DEFAULTS with every key of the file laid over them. A missing or unreadable
// file leaves the defaults silently; a file that is not a JSON object leaves
// them too, after one "Warning:" line on `err` naming the file.
Json read_settings_file(const std::filesystem::path& file, std::ostream& err = std::cerr);

// Replaces the file with the whole record in the data-file layout, through
// write_json_atomic: the old file survives a failed write. Throws
// std::filesystem::filesystem_error.
void write_settings_file(const std::filesystem::path& file, const Json& settings);

}  // namespace tallyleaf

#endif  // TALLYLEAF_ENGINE_SETTINGS_FILE_H_
