// The application's configuration file: chosen once at start in the
// configuration folder, the defaults under what it holds, and saved whole
// (the folder made first, the old file kept when a write fails), apart from
// the command line's file.
#include "app/services/settings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "engine/data_files.h"
#include "engine/settings_file.h"
#include "support/app_fixture.h"
#include "support/scoped_settings.h"

namespace tallyleaf::testing {
namespace {

// SettingsTest adds nothing to AppTest, whose configuration is private to each test.
class SettingsTest : public AppTest {};

// init_service settles on config_path() whatever file was set before, and renames files carrying
// the former prefix to the new one. A file renamed back afterwards survives a later load and save,
// which shows that the renaming happens only at start.
TEST_F(SettingsTest, StartingChoosesTheFileAndRenamesFormerFilesOnce) {
  std::ofstream(config_dir() / ".quirelog_notes.json") << "notes";
  app::set_settings_file(work_.path() / "elsewhere.json");
  app::init_service();
  EXPECT_EQ(app::settings_file(), config_path());
  EXPECT_TRUE(std::filesystem::exists(config_dir() / ".tallyleaf_notes.json"));
  EXPECT_FALSE(std::filesystem::exists(config_dir() / ".quirelog_notes.json"));
  // Loading the settings later does not look through the folder again.
  std::filesystem::rename(config_dir() / ".tallyleaf_notes.json", config_dir() / ".quirelog_later.json");
  app::load_cfg();
  app::save_cfg(app::load_cfg());
  EXPECT_TRUE(std::filesystem::exists(config_dir() / ".quirelog_later.json"));
}

// An absent file gives exactly DEFAULTS(). Keys the file names override their defaults, and every
// other default, such as max 10000, stays.
TEST_F(SettingsTest, TheDefaultsLieUnderWhatTheFileHolds) {
  EXPECT_EQ(app::load_cfg(), DEFAULTS());
  std::ofstream(config_path()) << R"({"min": 100, "theme": "night"})";
  Json cfg = app::load_cfg();
  EXPECT_EQ(cfg["min"], 100);
  EXPECT_EQ(cfg["max"], 10000);
  EXPECT_EQ(cfg["theme"], "night");
}

// With a command-line file in place, load_cfg still reads the service file, giving the default
// 7500 rather than 5. Saving leaves cli.json untouched.
TEST_F(SettingsTest, TheCommandLinesFileIsAnotherFile) {
  TempFolder cli_folder;
  ScopedConfigFile cli_file(cli_folder.path() / "cli.json");
  cli_folder.write("cli.json", R"({"min": 5})");
  EXPECT_EQ(app::load_cfg()["min"], 7500);
  Json cfg = app::load_cfg();
  cfg["min"] = 9;
  app::save_cfg(cfg);
  EXPECT_EQ(cli_folder.read("cli.json"), R"({"min": 5})");
  EXPECT_EQ(app::load_cfg()["min"], 9);
}

// The settings file sits two missing folders deep, so saving must create them. The written text
// equals to_json_text(cfg) and loads back equal.
TEST_F(SettingsTest, SavingMakesTheFolderAndWritesTheWholeRecord) {
  const std::filesystem::path file = work_.path() / "new" / "deeper" / "config.json";
  ScopedSettingsFile settings(file);
  Json cfg = app::load_cfg();
  cfg["recent"] = Json::array({"/b\xC3\xBC" "cher"});
  app::save_cfg(cfg);
  EXPECT_EQ(read_data_file(file), to_json_text(cfg));
  EXPECT_EQ(app::load_cfg(), cfg);
}

// Every write fails with ENOSPC, so the save cannot finish.
ssize_t write_fails(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

// The failing write is swapped in only around the save and restored at once. The save must not
// throw, the old text must remain, and no temporary file may be left behind.
TEST_F(SettingsTest, ASaveThatFailsIsSilentAndKeepsTheOldFile) {
  std::ofstream(config_path()) << R"({"theme": "night"})";
  Json cfg = app::load_cfg();
  cfg["theme"] = "paper";
  const FileOps saved = file_ops();
  file_ops().write = write_fails;
  EXPECT_NO_THROW(app::save_cfg(cfg));
  file_ops() = saved;
  EXPECT_EQ(read_data_file(config_path()), R"({"theme": "night"})");
  EXPECT_FALSE(std::filesystem::exists(config_dir() / "config.json.tmp"));
  EXPECT_EQ(app::load_cfg()["theme"], "night");
}

}  // namespace
}  // namespace tallyleaf::testing
