#include "pipeline/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace murmel {
namespace {

Resampler make(double from, double to = 16000.0) {
  ResamplerParams p;
  p.ratio = to / from;
  auto r = Resampler::create(p);
  EXPECT_TRUE(r.has_value());
  return std::move(*r);
}

// RMS of a sine at `freq` Hz, amplitude `amp`, after resampling from `rate`
// to 16 kHz, measured past the filter's start-up.
double sine_rms_after(double rate, double freq, double amp, std::size_t blocks = 64) {
  Resampler r = make(rate);
  std::vector<float> out;
  std::vector<float> block(RESAMPLER_CHUNK_SIZE);
  std::size_t n = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (auto& s : block) s = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * double(n++) / rate));
    auto y = r.process(block);
    EXPECT_TRUE(y.has_value());
    out.insert(out.end(), y->begin(), y->end());
  }
  double sum = 0;
  const std::size_t skip = 512;
  for (std::size_t i = skip; i < out.size(); ++i) sum += double(out[i]) * out[i];
  return std::sqrt(sum / double(out.size() - skip));
}

TEST(Resampler, OutputLengthTracksTheRatioOverALongRun) {
  for (double rate : {48000.0, 44100.0, 8000.0}) {
    SCOPED_TRACE(rate);
    Resampler r = make(rate);
    const double ratio = 16000.0 / rate;
    std::vector<float> block(RESAMPLER_CHUNK_SIZE, 0.25f);
    std::size_t total = 0, min_len = SIZE_MAX, max_len = 0;
    const std::size_t calls = 4000;  // about 85 s of audio at 48 kHz
    for (std::size_t i = 0; i < calls; ++i) {
      auto y = r.process(block);
      ASSERT_TRUE(y.has_value());
      total += y->size();
      min_len = std::min(min_len, y->size());
      max_len = std::max(max_len, y->size());
    }
    const double expected = double(calls * RESAMPLER_CHUNK_SIZE) * ratio;
    // Only the filter's delay (half the sinc, in input frames) may be missing.
    EXPECT_LE(double(total), expected + 1.0);
    EXPECT_GE(double(total), expected - double(RESAMPLER_SINC_LEN) / 2.0 * ratio - 1.0);
    EXPECT_LE(double(max_len), std::ceil(1024 * ratio) + 1);
    EXPECT_GE(double(min_len) + 1, std::floor(1024 * ratio) - double(RESAMPLER_SINC_LEN) / 2.0 * ratio);
  }
}

TEST(Resampler, KeepsTheLevelOfA1kHzSineAndRejectsWhatCannotBeRepresented) {
  const double in_rms = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(sine_rms_after(48000, 1000, 0.5), in_rms, in_rms * 0.002);  // within about 0.02 dB
  EXPECT_NEAR(sine_rms_after(44100, 1000, 0.5), in_rms, in_rms * 0.002);
  // 10 kHz lies above the 8 kHz Nyquist frequency of the output: without the
  // low-pass it would alias to 6 kHz at full level.
  EXPECT_LT(sine_rms_after(48000, 10000, 0.5), in_rms * 1e-3);
  // A DC level passes unchanged.
  Resampler r = make(48000);
  std::vector<float> block(RESAMPLER_CHUNK_SIZE, 0.3f);
  std::vector<float> last;
  for (int i = 0; i < 4; ++i) last = *r.process(block);
  for (float s : last) EXPECT_NEAR(s, 0.3f, 1e-4f);
}

TEST(Resampler, RejectsWrongBlocksAndBadParameters) {
  Resampler r = make(48000);
  std::vector<float> short_block(1000, 0.0f);
  auto y = r.process(short_block);
  ASSERT_FALSE(y.has_value());
  EXPECT_EQ(y.error(), "resampler expects blocks of 1024 frames, got 1000");
  // The rejected block changes nothing: the next full block still starts from silence.
  std::vector<float> block(RESAMPLER_CHUNK_SIZE, 0.0f);
  auto z = r.process(block);
  ASSERT_TRUE(z.has_value());
  for (float s : *z) EXPECT_EQ(s, 0.0f);

  for (double ratio : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
    ResamplerParams p;
    p.ratio = ratio;
    EXPECT_FALSE(Resampler::create(p).has_value()) << ratio;
  }
  ResamplerParams stereo;
  stereo.channels = 2;
  EXPECT_FALSE(Resampler::create(stereo).has_value());
}

}  // namespace
}  // namespace murmel
