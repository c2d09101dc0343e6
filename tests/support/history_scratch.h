// Small helpers for the tests of the data files, the snapshot history and the
// activity log: a temporary folder removed on scope exit, and whole-file
// reads and writes.
#ifndef TALLYLEAF_TESTS_SUPPORT_HISTORY_SCRATCH_H_
#define TALLYLEAF_TESTS_SUPPORT_HISTORY_SCRATCH_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace tallyleaf::history_testing {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes out of scope.
class ScratchFolder : public testing::TempFolder {
 public:
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void spill(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace tallyleaf::history_testing

#endif  // TALLYLEAF_TESTS_SUPPORT_HISTORY_SCRATCH_H_
