// The sherpa-onnx 1.12.9 C records the binding fills and reads, laid out byte
// for byte like the toolkit's own. Members the program leaves zero are kept as
// opaque reserved words; the static_asserts pin every offset we touch.
#pragma once
#include <cstddef>
#include <cstdint>

namespace murmel::sherpa {

struct FeatureConfig {
  std::int32_t sample_rate;
  std::int32_t feature_dim;
};

struct SenseVoiceModelConfig {
  const char* model;
  const char* language;
  std::int32_t use_itn;
};

struct OfflineModelConfig {
  std::uint64_t kinds_before_tokens[11];  // transducer, paraformer, nemo, whisper, tdnn
  const char* tokens;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
  const char* further_texts[4];  // model type, modeling unit, bpe vocab, tokens buffer
  SenseVoiceModelConfig sense_voice;
  std::uint64_t kinds_after_sense_voice[13];
};

struct OfflineRecognizerConfig {
  FeatureConfig feat_config;
  OfflineModelConfig model_config;
  std::uint64_t decoding_and_beyond[12];  // LM, decoding, hot words, rules, blank penalty, homophones
};

struct SileroVadModelConfig {
  const char* model;
  float threshold;
  float min_silence_duration;
  float min_speech_duration;
  std::int32_t window_size;
  float max_speech_duration;
};

struct VadModelConfig {
  SileroVadModelConfig silero_vad;
  std::int32_t sample_rate;
  std::int32_t num_threads;
  const char* provider;
  std::int32_t debug;
  std::uint64_t second_kind[4];
};

struct OfflineRecognizerResult {
  const char* text;
  const float* timestamps;
  std::int32_t count;
  const char* tokens;
  const char* const* tokens_arr;
  const char* json;
  const char* lang;
  const char* emotion;
  const char* event;
};

struct SpeechSegment {
  std::int32_t start;
  const float* samples;
  std::int32_t n;
};

static_assert(sizeof(OfflineRecognizerConfig) == 376);
static_assert(offsetof(OfflineRecognizerConfig, feat_config.sample_rate) == 0);
static_assert(offsetof(OfflineRecognizerConfig, feat_config.feature_dim) == 4);
static_assert(offsetof(OfflineRecognizerConfig, model_config.tokens) == 96);
static_assert(offsetof(OfflineRecognizerConfig, model_config.num_threads) == 104);
static_assert(offsetof(OfflineRecognizerConfig, model_config.debug) == 108);
static_assert(offsetof(OfflineRecognizerConfig, model_config.provider) == 112);
static_assert(offsetof(OfflineRecognizerConfig, model_config.sense_voice.model) == 152);
static_assert(offsetof(OfflineRecognizerConfig, model_config.sense_voice.language) == 160);
static_assert(offsetof(OfflineRecognizerConfig, model_config.sense_voice.use_itn) == 168);
static_assert(offsetof(OfflineRecognizerConfig, model_config.kinds_after_sense_voice) == 176);
static_assert(offsetof(OfflineRecognizerConfig, decoding_and_beyond) == 280);

static_assert(sizeof(VadModelConfig) == 88);
static_assert(offsetof(VadModelConfig, silero_vad.model) == 0);
static_assert(offsetof(VadModelConfig, silero_vad.threshold) == 8);
static_assert(offsetof(VadModelConfig, silero_vad.min_silence_duration) == 12);
static_assert(offsetof(VadModelConfig, silero_vad.min_speech_duration) == 16);
static_assert(offsetof(VadModelConfig, silero_vad.window_size) == 20);
static_assert(offsetof(VadModelConfig, silero_vad.max_speech_duration) == 24);
static_assert(offsetof(VadModelConfig, sample_rate) == 32);
static_assert(offsetof(VadModelConfig, num_threads) == 36);
static_assert(offsetof(VadModelConfig, provider) == 40);
static_assert(offsetof(VadModelConfig, debug) == 48);
static_assert(offsetof(VadModelConfig, second_kind) == 56);

static_assert(sizeof(OfflineRecognizerResult) == 72);
static_assert(offsetof(OfflineRecognizerResult, text) == 0);
static_assert(offsetof(OfflineRecognizerResult, timestamps) == 8);
static_assert(offsetof(OfflineRecognizerResult, count) == 16);
static_assert(offsetof(OfflineRecognizerResult, tokens) == 24);
static_assert(offsetof(OfflineRecognizerResult, tokens_arr) == 32);
static_assert(offsetof(OfflineRecognizerResult, json) == 40);
static_assert(offsetof(OfflineRecognizerResult, lang) == 48);
static_assert(offsetof(OfflineRecognizerResult, emotion) == 56);
static_assert(offsetof(OfflineRecognizerResult, event) == 64);

static_assert(offsetof(SpeechSegment, start) == 0);
static_assert(offsetof(SpeechSegment, samples) == 8);
static_assert(offsetof(SpeechSegment, n) == 16);

}  // namespace murmel::sherpa
