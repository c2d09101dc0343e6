// Guards for the process-wide settings that tests change: the writing day,
// the configuration file of the command line and that of the application.
// Each puts the previous value back when the test ends, so tests never leak
// them to one another.
#ifndef TALLYLEAF_TESTS_SUPPORT_SCOPED_SETTINGS_H_
#define TALLYLEAF_TESTS_SUPPORT_SCOPED_SETTINGS_H_

#include <filesystem>

#include "app/services/settings.h"
#include "cli/config.h"
#include "engine/data_files.h"
#include "engine/dates.h"

namespace tallyleaf::testing {

// The writing day for one test ("YYYY-MM-DD"), or only the guard when the
// code under test sets the day itself.
class ScopedToday {
 public:
  ScopedToday() : saved_(TODAY()) {}
  explicit ScopedToday(const char* iso) : saved_(TODAY()) { set_TODAY(*parse_date(iso)); }
  ~ScopedToday() { set_TODAY(saved_); }
  ScopedToday(const ScopedToday&) = delete;
  ScopedToday& operator=(const ScopedToday&) = delete;

 private:
  Date saved_;  // the day before the test
};

// The command line's configuration file for one test.
class ScopedConfigFile {
 public:
  explicit ScopedConfigFile(const std::filesystem::path& path) : saved_(cli::config_file()) {
    cli::set_config_file(path);
  }
  ~ScopedConfigFile() { cli::set_config_file(saved_); }
  ScopedConfigFile(const ScopedConfigFile&) = delete;
  ScopedConfigFile& operator=(const ScopedConfigFile&) = delete;

 private:
  std::filesystem::path saved_;  // the file before the test
};

// The application's configuration file for one test.
class ScopedSettingsFile {
 public:
  explicit ScopedSettingsFile(const std::filesystem::path& path) : saved_(app::settings_file()) {
    app::set_settings_file(path);
  }
  ~ScopedSettingsFile() { app::set_settings_file(saved_); }
  ScopedSettingsFile(const ScopedSettingsFile&) = delete;
  ScopedSettingsFile& operator=(const ScopedSettingsFile&) = delete;

 private:
  std::filesystem::path saved_;  // the file before the test
};

}  // namespace tallyleaf::testing

#endif  // TALLYLEAF_TESTS_SUPPORT_SCOPED_SETTINGS_H_
