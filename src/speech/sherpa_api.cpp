/*
 * Loads the speech toolkit's library at run time and turns it into a table of typed function
 * pointers. toolkit builds the candidate names once and hands them to load_api, which passes the
 * first library that opens to resolve_all; that checks the version before it looks up any other
 * function. Failures travel back as error texts, and toolkit keeps a failed outcome as well as a
 * good one, so later calls do not retry.
 */
#include "speech/sherpa_api.h"

#include <utility>

#include "lib/utf8.h"
#include "platform/folders.h"

namespace murmel::sherpa {
namespace {

// Fn is deduced from the Api field passed as slot, so the cast takes its signature from there and
// nothing checks it against the library. Only the first absent name is kept in missing; a slot
// whose name is absent becomes null.
template <class Fn>
void resolve(const platform::NativeLibrary& library, const char* name, Fn*& slot, std::string& missing) {
  void* address = library.symbol(name);
  if (!address && missing.empty()) missing = name;
  slot = reinterpret_cast<Fn*>(address);
}

// The recogniser record is laid out for one toolkit version (sherpa_records.h);
// another version reads it wrongly and crashes, so it is never called.
Status check_version(const platform::NativeLibrary& library, const std::string& name) {
  using VersionFn = const char* (*)();
  const auto version = reinterpret_cast<VersionFn>(library.symbol("SherpaOnnxGetVersionStr"));
  if (!version) return fail(name + " has no function SherpaOnnxGetVersionStr");
  const char* reported = version();
  // A null version becomes "unknown", which matches no supported version and so fails below;
  // building a string from null would be undefined.
  const std::string found = reported ? reported : "unknown";
  if (found != TOOLKIT_VERSION)
    return fail(std::string(LIBRARY_NAME) + " is version " + found + ", but this program is built for " +
                std::string(TOOLKIT_VERSION));
  return {};
}

Result<Api> resolve_all(platform::NativeLibrary library, const std::string& name) {
  if (auto same = check_version(library, name); !same) return fail(same.error());
  // The library moves into the Api first, so the pointers and the library they point into travel
  // together. The lookups go through lib because the parameter has been moved from.
  Api api{std::move(library)};
  std::string missing;
  const auto& lib = api.library;
  resolve(lib, "SherpaOnnxCreateOfflineRecognizer", api.create_offline_recognizer, missing);
  resolve(lib, "SherpaOnnxDestroyOfflineRecognizer", api.destroy_offline_recognizer, missing);
  resolve(lib, "SherpaOnnxCreateOfflineStream", api.create_offline_stream, missing);
  resolve(lib, "SherpaOnnxAcceptWaveformOffline", api.accept_waveform_offline, missing);
  resolve(lib, "SherpaOnnxDecodeOfflineStream", api.decode_offline_stream, missing);
  resolve(lib, "SherpaOnnxGetOfflineStreamResult", api.get_offline_stream_result, missing);
  resolve(lib, "SherpaOnnxDestroyOfflineRecognizerResult", api.destroy_offline_recognizer_result, missing);
  resolve(lib, "SherpaOnnxDestroyOfflineStream", api.destroy_offline_stream, missing);
  resolve(lib, "SherpaOnnxCreateVoiceActivityDetector", api.create_voice_activity_detector, missing);
  resolve(lib, "SherpaOnnxDestroyVoiceActivityDetector", api.destroy_voice_activity_detector, missing);
  resolve(lib, "SherpaOnnxVoiceActivityDetectorAcceptWaveform", api.vad_accept_waveform, missing);
  resolve(lib, "SherpaOnnxVoiceActivityDetectorDetected", api.vad_detected, missing);
  resolve(lib, "SherpaOnnxVoiceActivityDetectorEmpty", api.vad_empty, missing);
  resolve(lib, "SherpaOnnxVoiceActivityDetectorFront", api.vad_front, missing);
  resolve(lib, "SherpaOnnxVoiceActivityDetectorPop", api.vad_pop, missing);
  resolve(lib, "SherpaOnnxDestroySpeechSegment", api.destroy_speech_segment, missing);
  if (!missing.empty()) return fail(name + " has no function " + missing);
  return api;
}

}  // namespace

Result<Api> load_api(const std::vector<std::string>& candidates) {
  std::string last_error = "no candidate for " + std::string(LIBRARY_NAME);
  for (const auto& name : candidates) {
    auto library = platform::NativeLibrary::open(name);
    if (!library) {
      last_error = library.error();
      continue;
    }
    // The first library that opens decides: a wrong version or an absent function in it is
    // returned as the failure, and later candidates are not tried.
    return resolve_all(std::move(*library), name);
  }
  return fail("Could not load " + std::string(LIBRARY_NAME) + ": " + last_error);
}

const Result<Api>& toolkit() {
  // Never released: detached threads may still call into the toolkit while
  // the process exits.
  static const Result<Api>* loaded = [] {
    std::vector<std::string> candidates;
    if (auto exe = platform::program_path())
      candidates.push_back(path_text(exe->parent_path() / "lib" / LIBRARY_NAME));
    candidates.emplace_back(LIBRARY_NAME);
    return new Result<Api>(load_api(candidates));
  }();
  return *loaded;
}

}  // namespace murmel::sherpa
