// The configuration folder, the file chosen in it at start, and loading and
// saving that file under the service's lock.
#include "app/services/settings.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "app/platform/platform.h"
#include "app/services/state.h"
#include "engine/data_files.h"
#include "engine/settings_file.h"

namespace tallyleaf::app {

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The file set by init_service or a test. REQUIRES: service_lock() held.
std::optional<fs::path>& chosen_file() {
  static std::optional<fs::path> file;
  return file;
}

}  // namespace

fs::path configuration_folder() {
  std::string override_dir = env_or_empty("TALLYLEAF_CONFIG_DIR");
  if (!override_dir.empty()) return override_dir;
  fs::path base;
#ifdef __APPLE__
  base = platform::home_folder() / "Library" / "Application Support";
#elif defined(_WIN32)
  std::string appdata = env_or_empty("APPDATA");
  base = appdata.empty() ? platform::home_folder() / "AppData" / "Roaming" : fs::path(appdata);
#else
  std::string xdg = env_or_empty("XDG_CONFIG_HOME");
  base = xdg.empty() ? platform::home_folder() / ".config" : fs::path(xdg);
#endif
  std::error_code ec;
  if (!fs::is_directory(base / APP_NAME, ec) && fs::is_directory(base / "QuireLog", ec)) return base / "QuireLog";
  return base / APP_NAME;
}

void init_service() {
  ServiceLock lock(service_lock());
  const fs::path folder = configuration_folder();
  chosen_file() = folder / "config.json";
  // Files saved under the former file-name prefix are found after this.
  migrate_legacy_files(folder);
}

fs::path settings_file() {
  ServiceLock lock(service_lock());
  if (chosen_file()) return *chosen_file();
  return configuration_folder() / "config.json";
}

void set_settings_file(const fs::path& file) {
  ServiceLock lock(service_lock());
  chosen_file() = file;
}

Json load_cfg() {
  ServiceLock lock(service_lock());
  return read_settings_file(settings_file());
}

void save_cfg(const Json& cfg) {
  ServiceLock lock(service_lock());
  const fs::path file = settings_file();
  fs::path folder = file.parent_path();
  if (!folder.empty()) fs::create_directories(folder);
  try {
    write_settings_file(file, cfg);
  } catch (const std::exception&) {
    // Settings are a convenience: the operation that saved them goes on.
  }
}

Date writing_day(const Json& cfg) {
  if (!cfg.contains("day_start")) return today_date(0);
  const Json& v = cfg["day_start"];
  if (!v.is_number()) return local_today();
  return today_date(v);
}

}  // namespace tallyleaf::app
