// The recogniser binding: the only code that talks to the sherpa-onnx speech
// toolkit. RecognizerHandle owns one offline SenseVoice recogniser and
// VadHandle one Silero voice-activity detector; results are copied into
// records the program owns and the toolkit's memory is freed at once.
//
// Concurrency: the binding takes no lock and keeps no global state beyond the
// loaded toolkit library. A handle may be created, used and released on
// different threads, but never used from two threads at once; in the program
// each handle sits behind its own lock (LoadedModels).
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace murmel {

inline constexpr std::int32_t FEATURE_DIM = 80;
inline constexpr std::int32_t DEFAULT_NUM_THREADS = 1;

struct RecognizerSettings {
  std::string model;
  std::string language = "auto";
  std::string tokens;
  std::optional<std::string> provider;
  std::optional<std::int32_t> num_threads = DEFAULT_NUM_THREADS;
  bool use_itn = true;
  bool debug = false;
};

struct VadSettings {
  std::string model;
  std::optional<std::string> provider;
  std::optional<std::int32_t> num_threads;
  float min_silence_duration = 0;
  float min_speech_duration = 0;
  float max_speech_duration = 0;
  float threshold = 0;
  std::int32_t sample_rate = 0;
  std::int32_t window_size = 0;
  bool debug = false;
};

struct RecognitionResult {
  std::string lang;
  std::string text;
  std::vector<float> timestamps;
  std::vector<std::string> tokens;
  std::string emotion;
  std::string event;
  std::string json;
};

struct VoiceSegment {
  std::int32_t start = 0;
  std::vector<float> samples;
};

RecognizerSettings default_recognizer_settings();

class RecognizerHandle {
 public:
  RecognizerHandle(RecognizerHandle&& other) noexcept;
  RecognizerHandle& operator=(RecognizerHandle&& other) noexcept;
  RecognizerHandle(const RecognizerHandle&) = delete;
  RecognizerHandle& operator=(const RecognizerHandle&) = delete;
  ~RecognizerHandle();  // destroys the toolkit recogniser exactly once

 private:
  friend Result<RecognizerHandle> create_recognizer(RecognizerSettings settings);
  friend Result<RecognitionResult> transcribe(const RecognizerHandle& recognizer, std::uint32_t sample_rate,
                                              std::span<const float> samples);
  explicit RecognizerHandle(const void* raw) : raw_(raw) {}
  const void* raw_;
};

class VadHandle {
 public:
  VadHandle(VadHandle&& other) noexcept;
  VadHandle& operator=(VadHandle&& other) noexcept;
  VadHandle(const VadHandle&) = delete;
  VadHandle& operator=(const VadHandle&) = delete;
  ~VadHandle();  // destroys the toolkit detector exactly once

 private:
  friend Result<VadHandle> create_vad(VadSettings settings, float buffer_size_in_seconds);
  friend void accept_waveform(VadHandle& vad, std::vector<float> samples);
  friend bool is_speech_detected(VadHandle& vad);
  friend bool is_vad_empty(VadHandle& vad);
  friend VoiceSegment front_segment(VadHandle& vad);
  friend void pop_segment(VadHandle& vad);
  explicit VadHandle(void* raw) : raw_(raw) {}
  void* raw_;
};

// Fails with "Failed to create recognizer" when the toolkit gives none; the
// toolkit library that cannot be loaded, a settings text holding a NUL, or a
// model file the toolkit would abort on fail with their own texts.
Result<RecognizerHandle> create_recognizer(RecognizerSettings settings);
// Fails with "transcribe: {reason}" when the toolkit gives no stream or
// result or throws; silence is a result with empty text.
Result<RecognitionResult> transcribe(const RecognizerHandle& recognizer, std::uint32_t sample_rate,
                                     std::span<const float> samples);

Result<VadHandle> create_vad(VadSettings settings, float buffer_size_in_seconds);
void accept_waveform(VadHandle& vad, std::vector<float> samples);
bool is_speech_detected(VadHandle& vad);
bool is_vad_empty(VadHandle& vad);
// REQUIRES: !is_vad_empty(vad).
VoiceSegment front_segment(VadHandle& vad);
void pop_segment(VadHandle& vad);

}  // namespace murmel
