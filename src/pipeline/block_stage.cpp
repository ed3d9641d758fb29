/*
 * Reduces captured blocks to 16 kHz mono and measures their loudness. Each block is cut to its
 * first channel, then either passed straight on or appended to a buffer that feeds the resampler
 * in whole chunks. The level is computed from the output, so a call that yields none reports
 * nothing and leaves both timers alone.
 */
#include "pipeline/block_stage.h"

#include <cmath>
#include <span>

namespace murmel {
namespace {

float rms_of(const Samples& samples) {
  float squares = 0.0f;
  for (float x : samples) squares += x * x;
  // Needs at least one sample, since an empty block would divide zero by zero; take returns before
  // this when there is no output.
  return std::sqrt(squares / static_cast<float>(samples.size()));
}

}  // namespace

Samples keep_first_channel(const Samples& block, std::uint16_t channels) {
  if (channels < 2) return block;
  Samples mono;
  // The extra place is for a trailing incomplete frame: 5 samples in 2 channels give indexes 0, 2
  // and 4, which is 5 / 2 + 1 = 3 values.
  mono.reserve(block.size() / channels + 1);
  for (std::size_t i = 0; i < block.size(); i += channels) mono.push_back(block[i]);
  return mono;
}

Result<BlockStage> BlockStage::create(std::uint16_t channels, std::uint32_t sample_rate, Clock::time_point start) {
  BlockStage stage;
  stage.channels_ = channels;
  stage.level_time_ = start;
  stage.status_time_ = start;
  if (sample_rate != TARGET_SAMPLE_RATE) {
    ResamplerParams params;
    // Output rate over input rate: a 48000 Hz device gives 1/3.
    params.ratio = static_cast<double>(TARGET_SAMPLE_RATE) / static_cast<double>(sample_rate);
    auto resampler = Resampler::create(params);
    if (!resampler) return fail(resampler.error());
    stage.resampler_.emplace(std::move(*resampler));
    stage.input_.reserve(2 * RESAMPLER_CHUNK_SIZE);
  }
  return stage;
}

StagedBlock BlockStage::take(const Samples& block, Clock::time_point now) {
  StagedBlock staged;
  Samples mono = keep_first_channel(block, channels_);
  if (!resampler_) {
    staged.output = std::move(mono);
  } else {
    input_.insert(input_.end(), mono.begin(), mono.end());
    std::size_t taken = 0;
    while (input_.size() - taken >= RESAMPLER_CHUNK_SIZE) {
      // A block the resampler refuses is lost; it takes every whole block.
      if (auto out = resampler_->process(std::span<const float>(input_).subspan(taken, RESAMPLER_CHUNK_SIZE)))
        staged.output.insert(staged.output.end(), out->begin(), out->end());
      taken += RESAMPLER_CHUNK_SIZE;
    }
    // Used samples are erased once after the loop, not per chunk, so the remainder moves only once
    // and is always shorter than a chunk.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(taken));
  }

  if (staged.output.empty()) return staged;
  const float level = rms_of(staged.output);
  if (now - level_time_ >= std::chrono::milliseconds(AUDIO_LEVEL_INTERVAL_MS)) {
    staged.level = level;
    // The next interval counts from this report, not from when it was due, so a late block causes
    // no burst of catch-up reports.
    level_time_ = now;
  }
  if (now - status_time_ >= std::chrono::seconds(STATUS_LOG_INTERVAL_SECS)) {
    staged.status = level;
    status_time_ = now;
  }
  return staged;
}

}  // namespace murmel
