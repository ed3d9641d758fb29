/*
 * Feeds raw blocks of three sample formats through the audio input callbacks and checks the float
 * block that arrives on the channel.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline/audio_pipeline.h"

namespace murmel {
namespace {

template <class T>
Samples convert(void (*callback)(const Sender<Samples>&, std::span<const T>), std::vector<T> input) {
  auto [tx, rx] = make_channel<Samples>();
  callback(tx, input);
  // Letting go of the sender ends the channel, so the second recv() below can return empty instead
  // of waiting for more.
  tx.reset();
  auto block = rx.recv();
  EXPECT_TRUE(block.has_value());
  EXPECT_FALSE(rx.recv().has_value()) << "one block per callback";
  return block.value_or(Samples{});
}

TEST(SampleConversion, EachFormatBecomesFloatsInOrder) {
  EXPECT_EQ(convert<std::int16_t>(on_input_i16, {-32768, 0, 16384, 32767}),
            (Samples{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
  // Unsigned samples are centred on 32768: 49152 becomes (49152 - 32768) / 32768 = 0.5.
  EXPECT_EQ(convert<std::uint16_t>(on_input_u16, {0, 32768, 49152, 65535}),
            (Samples{-1.0f, 0.0f, 0.5f, 32767.0f / 32768.0f}));
  EXPECT_EQ(convert<float>(on_input_f32, {0.25f, -1.5f, 1e-30f}), (Samples{0.25f, -1.5f, 1e-30f}));
}

}  // namespace
}  // namespace murmel
