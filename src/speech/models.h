// Finding, loading, warming up and publishing the speech models.
//
// Loads run only on the loader threads (model_init_thread, one
// model_reload_thread per reload_models) and hold no lock of AppState while
// they work. They never overlap (ModelLoadQueue): a request made during a
// load waits, and all requests waiting then are served by one further load
// with the settings of its start. Every request still sends its own event.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/result.h"
#include "shell/app_state.h"
#include "speech/loaded_models.h"

namespace murmel {

inline constexpr float VAD_MIN_SILENCE_SECONDS = 0.3f;
inline constexpr float VAD_MIN_SPEECH_SECONDS = 0.25f;
inline constexpr float VAD_MAX_SPEECH_SECONDS = 15.0f;
inline constexpr float VAD_BUFFER_SECONDS = 600.0f;
inline constexpr std::size_t WARMUP_SAMPLE_COUNT = 16000;

// Model files, relative to the model folder.
inline constexpr const char* SENSE_VOICE_MODEL_FILE = "sensevoice/model.onnx";
inline constexpr const char* SENSE_VOICE_TOKENS_FILE = "sensevoice/tokens.txt";
inline constexpr const char* VAD_MODEL_FILE = "vad/model.onnx";

// Blocking, seconds long; prints its progress lines. Fails with one of
// "Could not find 'models' directory.", "SenseVoice model not found at: {}",
// "SenseVoice tokens not found at: {}", "ASR Init failed: {}",
// "VAD Init failed: {}"; nothing of a failed attempt remains.
Result<LoadedModels> load_models(const std::optional<std::string>& model_folder, float vad_threshold,
                                 const std::string& language);

std::optional<std::filesystem::path> find_first_existing_path(std::vector<std::filesystem::path> paths);

// The one-second ramp the recogniser is warmed up with.
std::vector<float> warmup_signal();

bool check_model_files_exist(AppState& state);
bool is_model_loaded(AppState& state);
// Answers at once; the outcome arrives as "models-loaded" or "models-error".
void reload_models(const AppHandle& app, const AppStateRef& state);
// Body of model_init_thread.
void init_models_in_background(AppHandle app, AppStateRef state);
// Body of model_reload_thread: loads with the settings current when its load starts.
void reload_models_in_background(AppHandle app, AppStateRef state);

}  // namespace murmel
