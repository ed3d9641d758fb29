#include "pipeline/segmentation.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "lib/console.h"
#include "lib/json.h"
#include "speech/recognizer.h"

namespace murmel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr float MIN_SEGMENT_SECS = 0.5f;
constexpr float MIN_FLUSH_SEGMENT_SECS = 0.1f;
constexpr int VAD_FLUSH_WINDOWS = 13;
// How long the loop waits for a block before it looks at the flags and the
// silence rule again: a device that stops delivering must not hold a
// recording open.
constexpr auto BLOCK_WAIT = std::chrono::milliseconds(100);

// The shortest decimal that reads back as the same float, never in exponent
// form: 1.5 -> "1.5", 2.0 -> "2".
std::string plain_decimal(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, end);
}

std::string four_places(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(value));
  return buf;
}

// Is `silent_for` longer than `secs` seconds? A limit beyond what the clock can
// count is never reached; converting it would overflow and stop at once.
bool silence_exceeds(Clock::duration silent_for, std::uint64_t secs) {
  constexpr auto longest = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count();
  if (secs >= static_cast<std::uint64_t>(longest)) return false;
  return silent_for > std::chrono::seconds(static_cast<std::int64_t>(secs));
}

// Takes every finished segment out of the detector; sends those longer than
// `min_secs`. Answers whether any segment came out. REQUIRES: the detector's lock.
bool drain_segments(VadHandle& vad, float min_secs, const char* label, const char* tail,
                    const Sender<Samples>& segments) {
  bool any = false;
  while (!is_vad_empty(vad)) {
    VoiceSegment segment = front_segment(vad);
    pop_segment(vad);
    any = true;
    const float secs = static_cast<float>(segment.samples.size()) / static_cast<float>(TARGET_SAMPLE_RATE);
    if (secs > min_secs) {
      print_line(std::string(label) + " (" + plain_decimal(secs) + "s)" + tail);
      segments.send(std::move(segment.samples));  // a gone inference thread drops it
    }
  }
  return any;
}

}  // namespace

void run_segmentation_loop(Receiver<Samples> chunks, std::uint16_t channels, std::uint32_t sample_rate,
                           Sender<Samples> segments, const RecordingParams& recording) {
  const AppHandle& app = recording.app;
  const VadCell& vad = recording.vad;
  const AtomicFlag& is_recording = recording.is_recording;
  const std::uint64_t auto_stop_secs = recording.auto_stop_secs;
  const RecordingSuperseded& superseded = recording.superseded;
  const auto is_superseded = [&] { return superseded && superseded->load(); };
  const auto should_stop = [&] { return !is_recording->load() || is_superseded(); };

  // One recording at a time feeds the detector. An older recording gives it
  // up within one block wait plus its flush; a stop while waiting ends this
  // one before it has fed anything, so it has nothing to flush.
  std::unique_lock<std::timed_mutex> claim(vad.claim(), std::defer_lock);
  while (!claim.try_lock_for(BLOCK_WAIT)) {
    if (should_stop()) return;
  }

  const auto started = Clock::now();
  auto stage = BlockStage::create(channels, sample_rate, started);
  if (!stage) {
    // The detector would mishear audio at another rate: the recording ends instead.
    print_error_line("Resampling from " + std::to_string(sample_rate) + "Hz is not possible: " + stage.error());
    if (!is_superseded()) {
      is_recording->store(false);
      app->emit("recording-state-changed", false);
    }
    return;
  }
  if (stage->resamples())
    print_line("Resampling enabled: " + std::to_string(sample_rate) + "Hz -> " + std::to_string(TARGET_SAMPLE_RATE) + "Hz");

  Samples detector_buffer;
  auto last_speech = started;

  for (;;) {
    std::optional<Samples> block;
    const RecvStatus got = chunks.recv_for(BLOCK_WAIT, block);
    if (got == RecvStatus::Closed) break;
    if (should_stop()) break;  // the block that shows the stop is dropped

    if (got == RecvStatus::Value) {
      StagedBlock staged = stage->take(*block, Clock::now());
      if (staged.level) app->emit("audio-level", Json::parse(format_f32(*staged.level)));
      if (staged.status) print_line("Audio pipeline active. RMS: " + four_places(*staged.status));
      const Samples& output = staged.output;

      detector_buffer.insert(detector_buffer.end(), output.begin(), output.end());
      std::size_t fed = 0;
      while (detector_buffer.size() - fed >= VAD_WINDOW_SIZE) {
        Samples window(detector_buffer.begin() + static_cast<std::ptrdiff_t>(fed),
                       detector_buffer.begin() + static_cast<std::ptrdiff_t>(fed + VAD_WINDOW_SIZE));
        fed += VAD_WINDOW_SIZE;
        auto detector = vad->lock();
        if (!detector) continue;  // a detector whose holder died is not fed again
        accept_waveform(**detector, std::move(window));
        if (is_speech_detected(**detector)) last_speech = Clock::now();
        if (drain_segments(**detector, MIN_SEGMENT_SECS, "Speech detected", ", queuing for recognition...", segments)) last_speech = Clock::now();
      }
      detector_buffer.erase(detector_buffer.begin(), detector_buffer.begin() + static_cast<std::ptrdiff_t>(fed));
    }

    const auto silent_for = Clock::now() - last_speech;
    if (silence_exceeds(silent_for, auto_stop_secs)) {
      // The flag now belongs to a newer recording: leave it and stay quiet.
      if (is_superseded()) break;
      char elapsed[32];
      std::snprintf(elapsed, sizeof elapsed, "%.3fs", std::chrono::duration<double>(silent_for).count());
      print_line(std::to_string(auto_stop_secs) + "s silence detected (Elapsed: " + elapsed + "). Stopping.");
      is_recording->store(false);
      app->emit("recording-state-changed", false);
      break;
    }
  }

  print_line("Flushing VAD buffer...");
  for (int i = 0; i < VAD_FLUSH_WINDOWS; ++i) {
    auto detector = vad->lock();
    if (!detector) break;
    accept_waveform(**detector, Samples(VAD_WINDOW_SIZE, 0.0f));
    drain_segments(**detector, MIN_FLUSH_SEGMENT_SECS, "Flushing segment", "...", segments);
  }
  segments.reset();
}

}  // namespace murmel
