/*
 * Samples a 16000-value ramp that restarts every 100 values: index 15999 is 159 full runs plus 99,
 * matching s[99].
 */
#include <gtest/gtest.h>

#include "speech/models.h"

namespace murmel {
namespace {

TEST(WarmupSignal, IsTheRepeatingRampInFloatArithmetic) {
  const std::vector<float> s = warmup_signal();
  ASSERT_EQ(s.size(), 16000u);
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[100], 0.0f);
  EXPECT_EQ(s[1], 0.001f);
  EXPECT_EQ(s[99], 99.0f * 0.001f);
  EXPECT_EQ(s[15999], s[99]);
  EXPECT_EQ(s[15999], 99.0f * 0.001f);
}

}  // namespace
}  // namespace murmel
