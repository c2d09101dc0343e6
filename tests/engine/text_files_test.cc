// Reading chapter files whole: a file is read at its known size, and text
// already valid UTF-8 is kept as read; both must give exactly what reading
// byte by byte and decoding gives.
#include <gtest/gtest.h>

#include <string>

#include "engine/text.h"
#include "support/temp_folder.h"

namespace tallyleaf {
namespace {

TEST(TextFiles, ReadingKeepsOrDecodesAsDecodeText) {
  testing::TempFolder dir;
  const std::string cases[] = {
      "",
      "plain words\n",
      "\xEF\xBB\xBFwith a byte-order mark",
      "\xEF\xBB\xBF",
      "\xEF\xBB",
      "\xEF\xBB\xBF\xFF then Windows-1252",
      "caf\xE9 in Windows-1252",
      "caf\xC3\xA9 in UTF-8",
      std::string("\xFF\xFEh\0i\0", 6),
      std::string("\xFE\xFF\0h\0i", 6),
      "\xFF",
      std::string(3 << 20, 'x') + "\xC3\xA9",  // larger than any one read
  };
  int n = 0;
  for (const std::string& bytes : cases) {
    auto path = dir.write("case" + std::to_string(n++) + ".txt", bytes);
    EXPECT_EQ(read_file_bytes(path), bytes);
    EXPECT_EQ(read_text_file(path), decode_text(bytes)) << bytes.substr(0, 40);
  }
}

TEST(TextFiles, FilesThatReportNoSizeAreReadWhole) {
  // Kernel files report a size of 0 and still hold text.
  std::string status = read_file_bytes("/proc/self/status");
  EXPECT_TRUE(status.starts_with("Name:")) << status.substr(0, 40);
  EXPECT_NE(status.find("\nPid:"), std::string::npos);
}

}  // namespace
}  // namespace tallyleaf
