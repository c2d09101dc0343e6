// Quoting a CSV field.
#include "engine/csv.h"

#include <gtest/gtest.h>

namespace tallyleaf {
namespace {

// Only a comma, a double quote, a line feed or a carriage return forces quoting, and quotes inside
// are doubled, so a lone quote becomes four. Other bytes, NUL included, pass through unchanged.
TEST(Csv, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9; 'single'", "caf\xC3\xA9; 'single'"},
      {"one, two", "\"one, two\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  // Streaming the input into the failure message names the case that broke.
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_quote(text), field) << text;
}

}  // namespace
}  // namespace tallyleaf
