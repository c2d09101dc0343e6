// The command line's configuration file: where it lives (beside the program
// unless a test points it elsewhere), loading it and saving it.
#include "cli/config.h"

#include <unistd.h>

#include <optional>
#include <system_error>

#include "engine/data_files.h"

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

std::filesystem::path config_file() {
  if (config_override()) return *config_override();
  return program_folder() / CONFIG_NAME;
}

void set_config_file(const std::filesystem::path& path) { config_override() = path; }

Json load_config(std::ostream& err) {
  const std::filesystem::path file = config_file();
  // A configuration saved under the former file-name prefix is found after this.
  migrate_legacy_files(file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path());
  return read_settings_file(file, err);
}

std::optional<std::string> save_config(const Json& cfg) {
  try {
    write_settings_file(config_file(), cfg);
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
