/*
 * Starts and stops recordings by way of a shared flag and a token per recording. A start marks the
 * old token, raises the flag, gathers the models and settings into one parameter set and hands it
 * to a detached thread. A stop merely lowers the flag and returns without waiting for that thread.
 * If the pipeline fails, the thread lowers the flag itself, but only while its token shows that no
 * newer start has taken over.
 */
#include "pipeline/recording_control.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "lib/console.h"
#include "pipeline/audio_pipeline.h"
#include "platform/threads.h"
#include "shell/data_folders.h"

namespace murmel {

namespace {

constexpr const char* STATE_EVENT = "recording-state-changed";

// Exceptions are swallowed because run_recording_thread calls this outside its try block, where
// one would escape the thread's body.
void announce(const AppHandle& app, bool recording) {
  try {
    app->emit(STATE_EVENT, Json(recording));
  } catch (...) {
    // Emitting never fails a command.
  }
}

}  // namespace

Json to_json(const TranscriptionRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["timestamp"] = r.timestamp;
  j["duration"] = r.duration;
  j["text"] = r.text;
  j["audioUrl"] = r.audioUrl;
  j["emotion"] = r.emotion;
  return j;
}

Status start_recording(const AppStateRef& state, const AppHandle& app, std::optional<std::string> device_label) {
  // A second start during a recording succeeds without an event and ignores its device label.
  if (state->is_recording->load()) return {};

  // The flag is false, so the previous recording is ending: tell it now, before
  // the flag goes true again.
  auto superseded = std::make_shared<std::atomic<bool>>(false);
  {
    auto current = state->current_recording.lock_or_die();
    if (*current) (*current)->store(true);
    *current = superseded;
  }

  // Set and announced before the models are checked, so each failure below must go through
  // fail_start, which lowers the flag and sends the matching false.
  state->is_recording->store(true);
  announce(app, true);

  const std::uint64_t auto_stop_secs = state->auto_stop_duration->get();
  std::filesystem::path data_folder = effective_data_dir(*state);

  const auto fail_start = [&](std::string text) -> Status {
    state->is_recording->store(false);
    announce(app, false);
    return fail(std::move(text));
  };

  RecognizerCell recognizer;
  VadCell vad;
  {
    // The lock covers only the check and the copying of the two cells; the recording then works
    // with its own handles.
    auto models = state->models.lock();
    if (!models) return fail_start("Failed to lock state");
    if (!**models) return fail_start("Models are still loading...");
    recognizer = (**models)->recognizer;
    vad = (**models)->vad;
  }

  RecordingParams recording{.app = app,
                            .device_label = std::move(device_label),
                            .recognizer = std::move(recognizer),
                            .vad = std::move(vad),
                            .paste_buffer = state->paste_buffer,
                            .data_folder = std::move(data_folder),
                            .is_recording = state->is_recording,
                            .auto_stop_secs = auto_stop_secs,
                            .superseded = superseded};
  const bool spawned =
      platform::spawn_detached([recording = std::move(recording)] { murmel::run_recording_thread(recording); });
  // Without its thread nothing would ever end the recording.
  if (!spawned) return fail_start("failed to spawn thread");
  return {};
}

// The returned record is fixed and carries no dictated text; segments already queued may still be
// transcribed after this returns.
TranscriptionRecord stop_recording(AppState& state, const AppHandle& app) {
  state.is_recording->store(false);
  announce(app, false);
  return TranscriptionRecord{"stopped", 0, 0, "", "", "neutral"};
}

// A running recording keeps the value it copied into auto_stop_secs at its start.
void set_auto_stop_duration(AppState& state, std::uint64_t duration) { state.auto_stop_duration->set(duration); }

void run_recording_thread(RecordingParams recording) {
  // These copies must be taken before recording is moved into the pipeline, because the failure
  // path below still needs them.
  const AppHandle app = recording.app;
  const AtomicFlag is_recording = recording.is_recording;
  const RecordingSuperseded superseded = recording.superseded;
  Status outcome;
  try {
    outcome = murmel::run_audio_pipeline(std::move(recording));
  } catch (const std::exception& e) {
    outcome = fail(e.what());
  } catch (...) {
    outcome = fail("unknown failure");
  }
  // Success leaves the flag untouched and sends no event from here.
  if (outcome) return;
  print_error_line("Pipeline error: " + outcome.error());
  // A newer recording owns the flag now; its own stop already sent false.
  if (superseded->load()) return;
  is_recording->store(false);
  announce(app, false);
}

}  // namespace murmel
