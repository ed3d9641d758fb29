// Recording control: the commands that start, stop and observe a dictation,
// and the body of the recording_thread one start creates.
//
// Every recording carries a RecordingSuperseded token of its own, kept in
// AppState::current_recording. A start marks the previous recording's token
// before it sets the flag again, so an ending recording stops at its next
// block instead of running on under the new recording's flag.
//
// Thread safety: the commands run on the main thread, one at a time.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/app.h"
#include "lib/json.h"
#include "lib/result.h"
#include "pipeline/recording_params.h"
#include "shell/app_state.h"

namespace murmel {

struct TranscriptionRecord {
  std::string id;
  std::uint64_t timestamp = 0;
  std::uint64_t duration = 0;
  std::string text;
  std::string audioUrl;
  std::string emotion;
};

Json to_json(const TranscriptionRecord& record);

// Null when started (or already recording); "Models are still loading..." or
// "Failed to lock state" after having sent true and then false.
Status start_recording(const AppStateRef& state, const AppHandle& app,
                       std::optional<std::string> device_label);
// Clears the flag and sends false whether or not a recording runs.
TranscriptionRecord stop_recording(AppState& state, const AppHandle& app);
// Read by the next start only.
void set_auto_stop_duration(AppState& state, std::uint64_t duration);

// Body of recording_thread: runs the pipeline; on its failure prints
// "Pipeline error: {}" and, unless a newer recording has started, clears the
// flag and sends false.
void run_recording_thread(RecordingParams recording);

}  // namespace murmel
