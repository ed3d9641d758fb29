// What one recording runs with, from its start on recording_thread through
// the capture pipeline to the segmentation loop: one record instead of the
// same nine arguments handed down three times.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "shell/app_state.h"
#include "speech/loaded_models.h"

namespace murmel {

// Set by start_recording when a newer recording starts: the older recording
// ends as if its flag had been cleared, without touching is_recording.
using RecordingSuperseded = std::shared_ptr<std::atomic<bool>>;

struct RecordingParams {
  AppHandle app{};
  std::optional<std::string> device_label{};  // none: the default input device
  RecognizerCell recognizer{};
  VadCell vad{};
  Shared<std::vector<std::string>> paste_buffer{};  // texts waiting for a focused control
  std::filesystem::path data_folder{};              // where the recording archives go
  AtomicFlag is_recording{};
  std::uint64_t auto_stop_secs = 0;
  RecordingSuperseded superseded{};
};

}  // namespace murmel
