// Replays every committed fuzz input (the seed corpora in fuzz/corpus and the
// inputs that once found a fault, in fuzz/regressions) through its target's
// entry function under the sanitizer build: one test per target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/text.h"
#include "fuzz/targets.h"

namespace tallyleaf {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
  std::vector<fs::path> files;
  for (const char* kind : {"corpus", "regressions"}) {
    fs::path dir = fs::path(TALLYLEAF_FUZZ_DATA) / kind / target;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, EveryKeptInputRunsClean) {
  const FuzzTarget& target = GetParam();
  std::vector<fs::path> files = inputs_of(target.name);
  // Every target has seeds; an empty list means the folder moved.
  ASSERT_FALSE(files.empty()) << "no inputs for " << target.name;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::string bytes = read_file_bytes(file);
    EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

TEST(FuzzReplayTargets, EveryTargetHasACorpusFolder) {
  for (const FuzzTarget& target : fuzz_targets()) {
    EXPECT_TRUE(fs::is_directory(fs::path(TALLYLEAF_FUZZ_DATA) / "corpus" / target.name))
        << target.name;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTargets, FuzzReplay, ::testing::ValuesIn(fuzz_targets()),
                         [](const ::testing::TestParamInfo<FuzzTarget>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tallyleaf
