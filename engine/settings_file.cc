// The base settings, then reading and writing a settings file.
#include "engine/settings_file.h"

#include <optional>
#include <system_error>

#include "engine/data_files.h"
#include "engine/json_reader.h"
#include "engine/text.h"

namespace tallyleaf {

// The defaults are built once, on the first call, and returned by reference; read_settings_file
// copies them before laying a file over them.
const Json& DEFAULTS() {
  static const Json defaults = {
      {"dir", "./manuscript"}, {"pattern", "chap*.md"}, {"chapters", 33},   {"min", 7500},
      {"max", 10000},          {"headings", false},     {"streak_min", 250}, {"day_start", 0},
  };
  return defaults;
}

Json read_settings_file(const std::filesystem::path& file, std::ostream& err) {
  Json settings = DEFAULTS();
  std::error_code ec;
  // A missing path, a directory or a status error all leave the defaults in place with no warning.
  if (!std::filesystem::is_regular_file(file, ec)) return settings;
  std::optional<Json> stored;
  try {
    stored = parse_json_fast(read_file_bytes(file));
  } catch (const std::exception&) {
    return settings;  // a file that cannot be read is as good as none
  }
  if (!stored) {
    err << "Warning: the settings file " << file.string()
        << " is not valid JSON, so the default settings are used." << std::endl;
  } else if (!stored->is_object()) {
    err << "Warning: the settings file " << file.string()
        << " does not hold a JSON object, so the default settings are used." << std::endl;
  } else {
    // Keys are replaced only at the top level. A stored object replaces the default value
    // outright, and keys that are not in DEFAULTS are kept as well.
    for (const auto& [key, value] : stored->items()) settings[key] = value;
  }
  return settings;
}

void write_settings_file(const std::filesystem::path& file, const Json& settings) {
  write_json_atomic(file, settings);
}

}  // namespace tallyleaf
