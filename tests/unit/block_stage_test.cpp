#include "pipeline/block_stage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using Clock = BlockStage::Clock;

TEST(BlockStage, KeepsTheFirstChannelOfEveryFrameIncludingAnIncompleteOne) {
  struct Case {
    Samples block;
    std::uint16_t channels;
    Samples mono;
  };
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

// One captured block after another, at the time it arrives, and what the stage
// made of it.
struct Row {
  std::chrono::milliseconds at;  // after the stage started
  std::size_t frames;
  std::size_t output;   // 16 kHz samples
  bool level;           // "audio-level" due
  bool status;          // status line due
  std::size_t waiting;  // mono device samples left for the next resampler block
};

// Left channel at 0.25 and a loud right channel, which must not reach the output.
Samples stereo_block(std::size_t frames) {
  Samples block;
  for (std::size_t i = 0; i < frames; ++i) block.insert(block.end(), {0.25f, (i % 2 ? 0.9f : -0.9f)});
  return block;
}

void expect_rows(std::uint16_t channels, std::uint32_t rate, const std::vector<Row>& rows) {
  const auto start = Clock::time_point{} + 1h;
  auto stage = BlockStage::create(channels, rate, start);
  ASSERT_TRUE(stage.has_value()) << stage.error();
  EXPECT_EQ(stage->resamples(), rate != TARGET_SAMPLE_RATE);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const Samples block = channels == 2 ? stereo_block(r.frames) : Samples(r.frames, 0.25f);
    const StagedBlock got = stage->take(block, start + r.at);
    SCOPED_TRACE("block " + std::to_string(i + 1) + " at " + std::to_string(r.at.count()) + " ms");
    EXPECT_EQ(got.output.size(), r.output);
    EXPECT_EQ(got.level.has_value(), r.level);
    EXPECT_EQ(got.status.has_value(), r.status);
    EXPECT_EQ(stage->waiting(), r.waiting);
    // The level is the RMS of the 16 kHz output: past the filter's start the left channel's 0.25 alone.
    if (got.level && i > 3) {
      EXPECT_NEAR(*got.level, 0.25f, 1e-3f);
    }
  }
}

// A 48 kHz stereo device delivers 480 frames every 10 ms. The resampler takes
// 1024 frames at a time: the first two blocks give nothing (no level), the
// third brings 1440 samples, of which 1024 are resampled and 416 wait. Later
// blocks give about a third of 1024 each (the first fewer, by the filter's
// delay); a level is due at most every 100 ms and only with output.
TEST(BlockStage, A48kStereoDeviceIn480FrameBlocks) {
  expect_rows(2, 48000, {
                            {10ms, 480, 0, false, false, 480},
                            {20ms, 480, 0, false, false, 960},
                            {30ms, 480, 299, false, false, 416},
                            {40ms, 480, 0, false, false, 896},
                            {50ms, 480, 341, false, false, 352},
                            {60ms, 480, 0, false, false, 832},
                            {70ms, 480, 342, false, false, 288},
                            {80ms, 480, 0, false, false, 768},
                            {90ms, 480, 341, false, false, 224},
                            {100ms, 480, 0, false, false, 704},  // the level is due, but there is no output
                            {110ms, 480, 341, true, false, 160},
                            {120ms, 480, 0, false, false, 640},
                            {130ms, 480, 342, false, false, 96},
                            {140ms, 480, 0, false, false, 576},
                            {150ms, 480, 341, false, false, 32},
                            {160ms, 480, 0, false, false, 512},
                            {170ms, 480, 0, false, false, 992},
                            {180ms, 480, 341, false, false, 448},
                            {190ms, 480, 0, false, false, 928},
                            {200ms, 480, 342, false, false, 384},
                            {210ms, 480, 0, false, false, 864},
                            {220ms, 480, 341, true, false, 320},
                            {3010ms, 2048, 683, true, true, 320},  // two resampler blocks from one captured block
                            {3020ms, 480, 0, false, false, 800},
                        });
}

// At 16 kHz there is no resampler: every mono sample goes straight out, and
// only an empty block gives nothing.
TEST(BlockStage, A16kDevicePassesEverySampleStraightThrough) {
  expect_rows(1, 16000, {
                            {50ms, 160, 160, false, false, 0},
                            {100ms, 160, 160, true, false, 0},
                            {150ms, 160, 160, false, false, 0},
                            {250ms, 0, 0, false, false, 0},
                            {260ms, 512, 512, true, false, 0},
                            {2999ms, 512, 512, true, false, 0},
                            {3000ms, 512, 512, false, true, 0},
                            {3100ms, 512, 512, true, false, 0},
                            {6000ms, 1, 1, true, true, 0},
                        });
}

TEST(BlockStage, ARateTheResamplerCannotTakeIsRefused) {
  EXPECT_FALSE(BlockStage::create(1, 0, Clock::now()).has_value());
}

}  // namespace
}  // namespace murmel
