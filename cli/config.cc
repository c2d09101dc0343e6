#include "cli/config.h"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "engine/data_files.h"
#include "engine/json_reader.h"
#include "engine/text.h"

namespace tallyleaf::cli {
namespace {

std::optional<std::filesystem::path>& config_override() {
  static std::optional<std::filesystem::path> path;
  return path;
}

std::filesystem::path program_folder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

}  // namespace

const Json& DEFAULTS() {
  static const Json defaults = {
      {"dir", "./manuscript"}, {"pattern", "chap*.md"}, {"chapters", 33},   {"min", 7500},
      {"max", 10000},          {"headings", false},     {"streak_min", 250}, {"day_start", 0},
  };
  return defaults;
}

std::filesystem::path config_file() {
  if (config_override()) return *config_override();
  return program_folder() / CONFIG_NAME;
}

void set_config_file(const std::filesystem::path& path) { config_override() = path; }

Json load_config(std::ostream& err) {
  Json cfg = DEFAULTS();
  const std::filesystem::path file = config_file();
  // A configuration saved under the former file-name prefix is found after this.
  migrate_legacy_files(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return cfg;
  std::optional<Json> stored;
  try {
    stored = parse_json_fast(read_file_bytes(file));
  } catch (const std::exception&) {
    return cfg;  // a file that cannot be read is as good as none
  }
  if (!stored) {
    err << "Warning: the settings file " << file.string()
        << " is not valid JSON, so the default settings are used." << std::endl;
  } else if (!stored->is_object()) {
    err << "Warning: the settings file " << file.string()
        << " does not hold a JSON object, so the default settings are used." << std::endl;
  } else {
    for (const auto& [key, value] : stored->items()) cfg[key] = value;
  }
  return cfg;
}

std::optional<std::string> save_config(const Json& cfg) {
  try {
    write_json_file(config_file(), cfg);
  } catch (const std::filesystem::filesystem_error& e) {
    return e.code().message();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::string normalised_folder(const std::string& dir) {
  std::string p = std::filesystem::path(dir).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p.empty() ? "." : p;
}

}  // namespace tallyleaf::cli
