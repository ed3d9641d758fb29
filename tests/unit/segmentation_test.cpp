/*
 * Checks that keep_first_channel picks the first sample of each interleaved frame.
 */
#include "pipeline/segmentation.h"

#include <gtest/gtest.h>

namespace murmel {
namespace {

TEST(Segmentation, KeepsTheFirstChannelOfEveryFrameIncludingAnIncompleteOne) {
  struct Case {
    Samples block;
    std::uint16_t channels;
    Samples mono;
  };
  // A channel count of 0 returns the block unchanged, like mono. Eight samples in 3 channels give
  // indexes 0, 3 and 6, although the last frame has only two samples.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5, 6}, 2, {0, 2, 4, 6}},  // 7 samples, 2 channels: 4 mono samples
      {{0, 1, 2, 3, 4, 5}, 2, {0, 2, 4}},
      {{0, 1, 2, 3, 4, 5, 6, 7}, 3, {0, 3, 6}},
      {{0, 1, 2}, 1, {0, 1, 2}},
      {{0, 1, 2}, 0, {0, 1, 2}},
      {{}, 2, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_first_channel(c.block, c.channels), c.mono) << c.block.size() << "/" << c.channels;
}

}  // namespace
}  // namespace murmel
