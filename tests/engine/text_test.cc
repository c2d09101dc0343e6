#include "engine/text.h"

#include <gtest/gtest.h>

namespace tallyleaf {
namespace {

TEST(CountWords, Basics) { EXPECT_EQ(count_words("don't stop"), 2); }

}  // namespace
}  // namespace tallyleaf
