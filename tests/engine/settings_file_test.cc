// The settings file: the base defaults under what the file holds, the
// warning for a file that holds no record, and replacing it whole.
#include "engine/settings_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/history_scratch.h"

namespace tallyleaf {
namespace {

using history_testing::ScratchFolder;
using history_testing::slurp;
using history_testing::spill;

TEST(SettingsFile, TheFileIsLaidOverTheDefaults) {
  ScratchFolder dir;
  std::ostringstream err;
  EXPECT_EQ(read_settings_file(dir / "missing.json", err), DEFAULTS());
  spill(dir / "s.json", R"({"min": 100, "theme": "night"})");
  Json settings = read_settings_file(dir / "s.json", err);
  EXPECT_EQ(settings["min"], 100);
  EXPECT_EQ(settings["max"], 10000);
  EXPECT_EQ(settings["theme"], "night");
  // The defaults keep their order, and keys only the file has come after them.
  EXPECT_EQ(settings.begin().key(), "dir");
  EXPECT_EQ((--settings.end()).key(), "theme");
  EXPECT_EQ(err.str(), "");
}

TEST(SettingsFile, AFileThatHoldsNoRecordIsWarnedAboutOnce) {
  struct Case {
    const char* bytes;    // the file
    const char* warning;  // the middle of the warning
  };
  const Case cases[] = {
      {"not json", " is not valid JSON"},
      {"[1, 2]", " does not hold a JSON object"},
      {"\"text\"", " does not hold a JSON object"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    spill(dir / "s.json", c.bytes);
    std::ostringstream err;
    EXPECT_EQ(read_settings_file(dir / "s.json", err), DEFAULTS()) << c.bytes;
    EXPECT_EQ(err.str(), "Warning: the settings file " + (dir / "s.json").string() + c.warning +
                             ", so the default settings are used.\n");
  }
}

TEST(SettingsFile, AFolderInThePlaceOfTheFileCountsAsNoFile) {
  ScratchFolder dir;
  std::filesystem::create_directory(dir / "s.json");
  std::ostringstream err;
  EXPECT_EQ(read_settings_file(dir / "s.json", err), DEFAULTS());
  EXPECT_EQ(err.str(), "");
}

TEST(SettingsFile, WritesTheWholeRecordInTheDataFileLayout) {
  ScratchFolder dir;
  spill(dir / "s.json", R"({"old": "record", "kept": false})");
  Json settings = DEFAULTS();
  settings["recent"] = Json::array({"/b\xC3\xBC" "cher"});
  write_settings_file(dir / "s.json", settings);
  EXPECT_EQ(slurp(dir / "s.json"), to_json_text(settings));
  EXPECT_EQ(slurp(dir / "s.json").substr(0, 27), "{\n  \"dir\": \"./manuscript\",\n");
  EXPECT_NE(slurp(dir / "s.json").find("\"/b\\u00fccher\""), std::string::npos);
  EXPECT_EQ(read_settings_file(dir / "s.json"), settings);
  EXPECT_THROW(write_settings_file(dir / "nope" / "s.json", settings), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace tallyleaf
