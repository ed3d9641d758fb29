// The sixteen sherpa-onnx C functions the binding calls, resolved once from
// the toolkit library loaded at run time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.h"
#include "platform/native_library.h"
#include "speech/sherpa_records.h"

namespace murmel::sherpa {

// The toolkit's file name on this platform, set by the build.
inline constexpr const char* LIBRARY_NAME = MURMEL_SHERPA_ONNX_LIBRARY;

// The toolkit's objects are opaque to us.
using Recognizer = void;
using Stream = void;
using Vad = void;

struct Api {
  platform::NativeLibrary library;
  const Recognizer* (*create_offline_recognizer)(const OfflineRecognizerConfig*) = nullptr;
  void (*destroy_offline_recognizer)(const Recognizer*) = nullptr;
  const Stream* (*create_offline_stream)(const Recognizer*) = nullptr;
  void (*accept_waveform_offline)(const Stream*, std::int32_t, const float*, std::int32_t) = nullptr;
  void (*decode_offline_stream)(const Recognizer*, const Stream*) = nullptr;
  const OfflineRecognizerResult* (*get_offline_stream_result)(const Stream*) = nullptr;
  void (*destroy_offline_recognizer_result)(const OfflineRecognizerResult*) = nullptr;
  void (*destroy_offline_stream)(const Stream*) = nullptr;
  Vad* (*create_voice_activity_detector)(const VadModelConfig*, float) = nullptr;
  void (*destroy_voice_activity_detector)(Vad*) = nullptr;
  void (*vad_accept_waveform)(Vad*, const float*, std::int32_t) = nullptr;
  std::int32_t (*vad_detected)(Vad*) = nullptr;
  std::int32_t (*vad_empty)(Vad*) = nullptr;
  const SpeechSegment* (*vad_front)(Vad*) = nullptr;
  void (*vad_pop)(Vad*) = nullptr;
  void (*destroy_speech_segment)(const SpeechSegment*) = nullptr;
};

// Opens the first candidate that loads, checks that it is the toolkit version
// the records are laid out for (TOOLKIT_VERSION), and resolves every function
// from it. Fails naming the library when none loads, both versions when they
// differ (nothing of it is called then), or the first missing function.
Result<Api> load_api(const std::vector<std::string>& candidates);

// The process's toolkit: loaded on first use from lib/ beside the program,
// else by its plain name (platform::NativeLibrary: never from the working
// folder); the outcome is kept for the life of the process.
// Thread-safe.
const Result<Api>& toolkit();

}  // namespace murmel::sherpa
