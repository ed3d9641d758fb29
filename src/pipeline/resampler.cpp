#include "pipeline/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Per-CPU versions of the hot loops. A ThreadSanitizer build leaves them out
// (MURMEL_NO_TARGET_CLONES): their resolvers run before its runtime is up.
#ifdef MURMEL_NO_TARGET_CLONES
#define MURMEL_CLONES
#else
#define MURMEL_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif

namespace murmel {
namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Blackman-Harris over u in [0, 1], squared.
double blackman_harris2(double u) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double t = 2.0 * std::numbers::pi * u;
  const double w = a0 - a1 * std::cos(t) + a2 * std::cos(2.0 * t) - a3 * std::cos(3.0 * t);
  return w * w;
}

// Two dot products over the same input span, split over independent sums so
// the compiler can keep them in vector lanes; built for AVX2 too, picked at
// load time where the processor has it.
MURMEL_CLONES void dot2(const float* in, const float* h0, const float* h1,
                                                             std::size_t n, float& out0, float& out1) {
  constexpr std::size_t L = 16;
  float s0[L] = {}, s1[L] = {};
  std::size_t k = 0;
  for (; k + L <= n; k += L) {
    for (std::size_t j = 0; j < L; ++j) {
      s0[j] += in[k + j] * h0[k + j];
      s1[j] += in[k + j] * h1[k + j];
    }
  }
  float r0 = 0, r1 = 0;
  for (; k < n; ++k) {
    r0 += in[k] * h0[k];
    r1 += in[k] * h1[k];
  }
  for (std::size_t j = 0; j < L; ++j) {
    r0 += s0[j];
    r1 += s1[j];
  }
  out0 = r0;
  out1 = r1;
}

MURMEL_CLONES float dot(const float* in, const float* h, std::size_t n) {
  constexpr std::size_t L = 16;
  float s[L] = {};
  std::size_t k = 0;
  for (; k + L <= n; k += L)
    for (std::size_t j = 0; j < L; ++j) s[j] += in[k + j] * h[k + j];
  float r = 0;
  for (; k < n; ++k) r += in[k] * h[k];
  for (std::size_t j = 0; j < L; ++j) r += s[j];
  return r;
}

}  // namespace

Result<Resampler> Resampler::create(const ResamplerParams& params) {
  if (!(params.ratio > 0.0) || !std::isfinite(params.ratio)) return fail("resampler ratio must be positive");
  if (!(params.max_ratio_relative >= 1.0)) return fail("resampler maximum relative ratio must be at least 1");
  if (params.channels != 1) return fail("resampler supports one channel");
  if (params.sinc_len < 2 || params.sinc_len % 2 != 0 || params.oversampling == 0 || params.block_size == 0)
    return fail("resampler sizes are invalid");
  if (!(params.cutoff > 0.0f) || params.cutoff > 1.0f) return fail("resampler cutoff must be in (0, 1]");

  Resampler r;
  r.ratio_ = params.ratio;
  r.step_ = 1.0 / params.ratio;
  r.sinc_len_ = params.sinc_len;
  r.oversampling_ = params.oversampling;
  r.block_size_ = params.block_size;

  // Cutoff in cycles per input frame relative to the input's Nyquist rate:
  // going down, the output's Nyquist frequency bounds it.
  const double fc = static_cast<double>(params.cutoff) * std::min(1.0, params.ratio);
  const std::size_t half = params.sinc_len / 2;
  const std::size_t rows = params.oversampling + 1;
  r.table_.resize(rows * params.sinc_len);
  std::vector<double> row(params.sinc_len);
  for (std::size_t p = 0; p < rows; ++p) {
    const double frac = static_cast<double>(p) / static_cast<double>(params.oversampling);
    double sum = 0;
    for (std::size_t k = 0; k < params.sinc_len; ++k) {
      // Distance from the output to tap k, in input frames.
      const double t = frac + static_cast<double>(half) - 1.0 - static_cast<double>(k);
      const double u = (t + static_cast<double>(half)) / static_cast<double>(params.sinc_len);
      row[k] = fc * sinc(fc * t) * blackman_harris2(u);
      sum += row[k];
    }
    // Unit gain at DC for every sub-position.
    for (std::size_t k = 0; k < params.sinc_len; ++k)
      r.table_[p * params.sinc_len + k] = static_cast<float>(row[k] / sum);
  }
  r.history_.assign(half - 1, 0.0f);
  r.position_ = static_cast<double>(half - 1);
  return r;
}

Result<std::vector<float>> Resampler::process(std::span<const float> block) {
  if (block.size() != block_size_)
    return fail("resampler expects blocks of " + std::to_string(block_size_) + " frames, got " +
                std::to_string(block.size()));
  history_.insert(history_.end(), block.begin(), block.end());

  const std::size_t half = sinc_len_ / 2;
  const double over = static_cast<double>(oversampling_);
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(static_cast<double>(block_size_) * ratio_) + 2);
  for (;;) {
    const double base = std::floor(position_);
    const auto n0 = static_cast<std::size_t>(base);
    if (n0 + half >= history_.size()) break;
    const double sub = (position_ - base) * over;
    const double sub_floor = std::floor(sub);
    const auto p = static_cast<std::size_t>(sub_floor);
    const float w = static_cast<float>(sub - sub_floor);
    const float* taps = history_.data() + (n0 + 1 - half);
    const float* row = table_.data() + p * sinc_len_;
    if (w == 0.0f) {
      out.push_back(dot(taps, row, sinc_len_));  // on a table position (any integer ratio): one row will do
    } else {
      float y0 = 0, y1 = 0;
      dot2(taps, row, row + sinc_len_, sinc_len_, y0, y1);
      out.push_back(y0 + w * (y1 - y0));
    }
    position_ += step_;
  }

  // Keep only the frames that later outputs still reach.
  const auto first_needed =
      std::min(static_cast<std::size_t>(std::floor(position_)) + 1 - half, history_.size());
  history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(first_needed));
  position_ -= static_cast<double>(first_needed);
  return out;
}

}  // namespace murmel
