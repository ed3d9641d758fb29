// A windowed-sinc resampler for one channel with a fixed input block: every
// call takes exactly `block_size` frames and gives the output frames whose
// positions the block completes, so the count varies around
// block_size * ratio from call to call while the total tracks the ratio
// exactly over any run.
//
// The filter is a sinc of `sinc_len` taps, cut off at `cutoff` times the
// Nyquist frequency of the lower of the two rates, shaped by the squared
// Blackman-Harris window and tabulated at `oversampling` sub-sample
// positions; an output between two table positions is interpolated
// linearly. The output lags the input by sinc_len / 2 input frames.
//
// Thread safety: none; one resampler belongs to one thread.
#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "lib/result.h"

namespace murmel {

inline constexpr std::size_t RESAMPLER_CHUNK_SIZE = 1024;
inline constexpr std::size_t RESAMPLER_SINC_LEN = 256;
inline constexpr float RESAMPLER_CUTOFF = 0.95f;
inline constexpr std::size_t RESAMPLER_OVERSAMPLING = 256;
inline constexpr double RESAMPLER_MAX_RATIO_RELATIVE = 2.0;

struct ResamplerParams {
  double ratio = 1.0;  // output rate / input rate
  double max_ratio_relative = RESAMPLER_MAX_RATIO_RELATIVE;
  std::size_t sinc_len = RESAMPLER_SINC_LEN;
  float cutoff = RESAMPLER_CUTOFF;
  std::size_t oversampling = RESAMPLER_OVERSAMPLING;
  std::size_t block_size = RESAMPLER_CHUNK_SIZE;
  std::size_t channels = 1;
};

class Resampler {
 public:
  // Fails for a ratio that is not positive and finite, a maximum relative
  // ratio below 1, a channel count other than 1, or empty filter sizes.
  static Result<Resampler> create(const ResamplerParams& params);

  // REQUIRES: block.size() == block_size (else it fails and keeps its state).
  Result<std::vector<float>> process(std::span<const float> block);

  double ratio() const { return ratio_; }

 private:
  Resampler() = default;
  double ratio_ = 1.0;
  double step_ = 1.0;  // input frames per output frame
  std::size_t sinc_len_ = 0;
  std::size_t oversampling_ = 0;
  std::size_t block_size_ = 0;
  // (oversampling + 1) rows of sinc_len taps; row p is the filter for an
  // output p / oversampling of a frame after an input frame.
  std::vector<float> table_;
  std::vector<float> history_;  // input frames still needed by later outputs
  double position_ = 0;         // next output's position, in frames of history_
};

}  // namespace murmel
