// AppState: the one shared state of the back end, built once by setup_app and
// handed out by the state registry. Every field but the atomic flag and the
// fixed folder has a lock of its own; the shared cells can be handed to a
// thread by themselves.
//
// Locking: a code path holds at most one of these locks at a time, except
// set_data_path / set_model_path (both main thread only), which keep their own
// path cell locked while they take the others one after another.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/locked.h"
#include "shell/shortcuts.h"
#include "speech/loaded_models.h"

namespace murmel {

using AtomicFlag = std::shared_ptr<std::atomic<bool>>;

struct AppState {
  AtomicFlag is_recording = std::make_shared<std::atomic<bool>>(false);
  Locked<std::optional<LoadedModels>> models;
  Shared<std::vector<std::string>> paste_buffer = make_shared_cell(std::vector<std::string>{});
  Locked<std::optional<std::string>> model_path;
  Locked<std::optional<std::string>> data_path;
  Shared<float> vad_threshold = make_shared_cell(0.4f);
  Shared<std::string> primary_language = make_shared_cell(std::string("zh"));
  Shared<Shortcuts> shortcuts = make_shared_cell(Shortcuts{});
  Shared<std::uint64_t> auto_stop_duration = make_shared_cell(std::uint64_t{10});
  std::filesystem::path app_data_dir;
  // The RecordingSuperseded token of the newest recording: start_recording
  // marks it when it starts the next one, so that a recording still ending
  // never runs on under the next recording's flag.
  Locked<AtomicFlag> current_recording;
  // Serialises the model loads (speech/models.h).
  ModelLoadQueue model_loads;
};

using AppStateRef = std::shared_ptr<AppState>;

}  // namespace murmel
