// The sherpa-onnx C records the binding fills and reads, laid out byte for
// byte like the toolkit's own. Members the program leaves zero are kept as
// opaque reserved words; the static_asserts pin every offset we touch.
//
// The build ships one toolkit version per platform (MURMEL_SHERPA_ONNX_VERSION:
// 1.12.9 on Linux, 1.12.37 on Windows, where no 1.12.6-1.12.9 exists). Only
// the recogniser configuration differs between the two (376 and 608 bytes);
// the detector configuration, the first 72 bytes of the result and the speech
// segment are the same, and so is all code that fills and reads them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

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

// The model kinds before `tokens` and after `sense_voice` take BeforeTokens
// and AfterSenseVoice 8-byte words; the two versions differ only there.
template <std::size_t BeforeTokens, std::size_t AfterSenseVoice>
struct OfflineModelConfigLayout {
  std::uint64_t kinds_before_tokens[BeforeTokens];
  const char* tokens;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
  const char* further_texts[4];  // model type, modeling unit, bpe vocab, tokens buffer / telespeech
  SenseVoiceModelConfig sense_voice;
  std::uint64_t kinds_after_sense_voice[AfterSenseVoice];
};

template <std::size_t BeforeTokens, std::size_t AfterSenseVoice>
struct OfflineRecognizerConfigLayout {
  FeatureConfig feat_config;
  OfflineModelConfigLayout<BeforeTokens, AfterSenseVoice> model_config;
  std::uint64_t decoding_and_beyond[12];  // LM, decoding, hot words, rules, blank penalty, homophones
};

// 1.12.9: transducer, paraformer, nemo, whisper, tdnn before `tokens`.
using OfflineRecognizerConfig_1_12_9 = OfflineRecognizerConfigLayout<11, 13>;
// 1.12.37: one more kind before `tokens` and many more after `sense_voice`.
using OfflineRecognizerConfig_1_12_37 = OfflineRecognizerConfigLayout<12, 41>;

inline constexpr std::string_view TOOLKIT_VERSION = MURMEL_SHERPA_ONNX_VERSION;
static_assert(TOOLKIT_VERSION == "1.12.9" || TOOLKIT_VERSION == "1.12.37",
              "no recogniser record layout for this sherpa-onnx version");
using OfflineRecognizerConfig = std::conditional_t<TOOLKIT_VERSION == "1.12.37", OfflineRecognizerConfig_1_12_37,
                                                   OfflineRecognizerConfig_1_12_9>;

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

using V1129 = OfflineRecognizerConfig_1_12_9;
static_assert(sizeof(V1129) == 376);
static_assert(offsetof(V1129, feat_config.sample_rate) == 0);
static_assert(offsetof(V1129, feat_config.feature_dim) == 4);
static_assert(offsetof(V1129, model_config.tokens) == 96);
static_assert(offsetof(V1129, model_config.num_threads) == 104);
static_assert(offsetof(V1129, model_config.debug) == 108);
static_assert(offsetof(V1129, model_config.provider) == 112);
static_assert(offsetof(V1129, model_config.sense_voice.model) == 152);
static_assert(offsetof(V1129, model_config.sense_voice.language) == 160);
static_assert(offsetof(V1129, model_config.sense_voice.use_itn) == 168);
static_assert(offsetof(V1129, model_config.kinds_after_sense_voice) == 176);
static_assert(offsetof(V1129, decoding_and_beyond) == 280);

using V11237 = OfflineRecognizerConfig_1_12_37;
static_assert(sizeof(V11237) == 608);
static_assert(offsetof(V11237, feat_config.sample_rate) == 0);
static_assert(offsetof(V11237, feat_config.feature_dim) == 4);
static_assert(offsetof(V11237, model_config.tokens) == 104);
static_assert(offsetof(V11237, model_config.num_threads) == 112);
static_assert(offsetof(V11237, model_config.debug) == 116);
static_assert(offsetof(V11237, model_config.provider) == 120);
static_assert(offsetof(V11237, model_config.further_texts) == 128);  // model type ... telespeech_ctc: 128-159
static_assert(offsetof(V11237, model_config.sense_voice.model) == 160);
static_assert(offsetof(V11237, model_config.sense_voice.language) == 168);
static_assert(offsetof(V11237, model_config.sense_voice.use_itn) == 176);
static_assert(offsetof(V11237, decoding_and_beyond) == 512);  // lm_config.model ... homophone rule_fsts: 512-607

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
