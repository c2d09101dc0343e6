// The command line's configuration file: found beside the program, renamed
// from the former prefix when it is loaded, and kept whole when a save fails.
#include "cli/config.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/data_files.h"
#include "support/scoped_settings.h"
#include "support/temp_folder.h"

namespace tallyleaf::cli {
namespace {

using testing::TempFolder;

TEST(CliConfig, AConfigurationUnderTheFormerNameIsFoundWhenLoaded) {
  TempFolder dir;
  testing::ScopedConfigFile config(dir.path() / CONFIG_NAME);
  dir.write(".quirelog_config.json", R"({"min": 123})");
  EXPECT_EQ(load_config()["min"], 123);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / ".quirelog_config.json"));
  EXPECT_EQ(dir.read(CONFIG_NAME), R"({"min": 123})");
}

ssize_t write_fails(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(CliConfig, ASaveThatFailsGivesTheReasonAndKeepsTheOldFile) {
  TempFolder dir;
  testing::ScopedConfigFile config(dir.path() / CONFIG_NAME);
  dir.write(CONFIG_NAME, R"({"min": 123})");
  Json cfg = load_config();
  cfg["min"] = 456;
  const FileOps saved = file_ops();
  file_ops().write = write_fails;
  std::optional<std::string> why = save_config(cfg);
  file_ops() = saved;
  EXPECT_EQ(why, "No space left on device");
  EXPECT_EQ(dir.read(CONFIG_NAME), R"({"min": 123})");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / (std::string(CONFIG_NAME) + ".tmp")));
  EXPECT_EQ(save_config(cfg), std::nullopt);
  EXPECT_EQ(dir.read(CONFIG_NAME), to_json_text(cfg));
}

}  // namespace
}  // namespace tallyleaf::cli
