// The segmentation loop's work on one captured block before the detector:
// the first channel, the rate (16 kHz), and whether its level is due as
// "audio-level" or in the status line.
//
// The resampler takes blocks of exactly RESAMPLER_CHUNK_SIZE device frames;
// the rest waits for the next captured block. So a 48 kHz device that
// delivers 480 frames at a time gives output at every second or third block,
// and the level follows that rhythm.
//
// Thread safety: none; one stage belongs to one recording thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/result.h"
#include "pipeline/resampler.h"

namespace murmel {

inline constexpr std::uint32_t TARGET_SAMPLE_RATE = 16000;
// Least whole milliseconds between two "audio-level" events, and least whole
// seconds between two status lines.
inline constexpr std::int64_t AUDIO_LEVEL_INTERVAL_MS = 100;
inline constexpr std::int64_t STATUS_LOG_INTERVAL_SECS = 3;

using Samples = std::vector<float>;

// The first sample of every frame of an interleaved block; a trailing
// incomplete frame still gives its first sample. Fewer than 2 channels: the
// block unchanged.
Samples keep_first_channel(const Samples& block, std::uint16_t channels);

struct StagedBlock {
  Samples output;                  // 16 kHz mono; empty while the resampler waits
  std::optional<float> level;      // due as "audio-level" now
  std::optional<float> status;     // due in the status line now
};

class BlockStage {
 public:
  using Clock = std::chrono::steady_clock;

  // `start` begins both intervals. No resampler at TARGET_SAMPLE_RATE; fails
  // for a rate the resampler cannot take (0).
  static Result<BlockStage> create(std::uint16_t channels, std::uint32_t sample_rate, Clock::time_point start);

  StagedBlock take(const Samples& block, Clock::time_point now);

  bool resamples() const { return resampler_.has_value(); }
  // Mono device samples waiting for a whole resampler block (fewer than
  // RESAMPLER_CHUNK_SIZE); dropped when the recording ends.
  std::size_t waiting() const { return input_.size(); }

 private:
  BlockStage() = default;
  std::uint16_t channels_ = 1;
  std::optional<Resampler> resampler_;
  Samples input_;
  Clock::time_point level_time_{};
  Clock::time_point status_time_{};
};

}  // namespace murmel
