/*
 * Drives the start, supersession and stop of recordings and checks the flags and events they
 * leave. Two kinds of flag matter: is_recording, shared through the state, says whether recording
 * is on, while current_recording holds a flag belonging to one recording, which turns true when a
 * newer one replaces it. The recording app notes the events sent to it, so their order can be
 * compared. With no sound server to reach, a pipeline ends with a predictable error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "../support/recording_app.h"
#include "pipeline/recording_control.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so the state and the recorded events start out
// fresh.
struct RecordingControl : ::testing::Test {
  void SetUp() override {
    // No sound server: a recording thread that gets this far fails with "No input device".
    setenv("PULSE_SERVER", "unix:/nonexistent/murmel-test", 1);
    state->app_data_dir = ::testing::TempDir();
  }
  // Models whose handles a start only copies; no test here lets a pipeline reach them.
  void load_models() { state->models.set(LoadedModels{}); }

  AppStateRef state = std::make_shared<AppState>();
  std::shared_ptr<testing::RecordingApp> recorder = std::make_shared<testing::RecordingApp>();
  // This is the same object as recorder, seen through the handle type that the calls take; events
  // sent to app are read back from recorder.
  AppHandle app = recorder;
};

TEST_F(RecordingControl, AFailedStartSendsTrueThenFalseAndLeavesNothingRunning) {
  struct Case {
    const char* name;
    void (*prepare)(AppState&);
    const char* error;
  } cases[] = {
      {"no models yet", [](AppState&) {}, "Models are still loading..."},
      {"models lock poisoned",
       [](AppState& s) {
         // The exception destroys the held guard while the stack unwinds, and that poisons the
         // lock. The exception is swallowed here, so only the poisoning is left for the start to
         // meet.
         try {
           auto held = s.models.lock();
           throw std::runtime_error("holder failed");
         } catch (const std::runtime_error&) {
         }
       },
       "Failed to lock state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state per case keeps a poisoned lock or a left-over flag out of the next one. The app
    // handle has to be renewed along with the recorder, or events would go to the old object.
    state = std::make_shared<AppState>();
    recorder = std::make_shared<testing::RecordingApp>();
    app = recorder;
    c.prepare(*state);
    auto started = start_recording(state, app, std::nullopt);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_FALSE(state->is_recording->load());
    // The start announces true before it looks at the models, so a failure has to take it back
    // with false.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"recording-state-changed true", "recording-state-changed false"}));
  }
}

TEST_F(RecordingControl, AStartWhileRecordingDoesNothing) {
  load_models();
  // The running recording is set up by hand, with no thread behind it.
  state->is_recording->store(true);
  auto running = std::make_shared<std::atomic<bool>>(false);
  state->current_recording.set(running);

  EXPECT_TRUE(start_recording(state, app, "Mic"));
  EXPECT_TRUE(recorder->events().empty());
  EXPECT_FALSE(running->load()) << "the running recording must go on";
  // The pointer itself is compared: a replaced flag would cut the running recording off from a
  // later start that must supersede it.
  EXPECT_EQ(state->current_recording.get(), running);
}

TEST_F(RecordingControl, AStartSupersedesTheEndingRecording) {
  load_models();
  // is_recording stays false here, which sets this case apart from the previous test: the old
  // recording has stopped but still holds its flag.
  auto ending = std::make_shared<std::atomic<bool>>(false);  // stopped, still flushing
  state->current_recording.set(ending);

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_recording(state, app, std::nullopt));
  EXPECT_TRUE(ending->load()) << "the ending recording must not run on under the new flag";
  auto fresh = state->current_recording.get();
  ASSERT_TRUE(fresh);
  // The new recording needs a flag of its own; sharing the old one, now true, would mark it as
  // superseded from the beginning.
  EXPECT_NE(fresh, ending);

  // The new recording's pipeline finds no device: its thread reports and ends it.
  ASSERT_TRUE(recorder->wait_for_events(2, 10s));
  // The capture is read after the second event, because the error is written on another thread and
  // might not be there sooner.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Pipeline error: No input device\n"), std::string::npos) << err;
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"recording-state-changed true", "recording-state-changed false"}));
  EXPECT_FALSE(state->is_recording->load());
  // The recording ended through its own failure, not because a newer one replaced it, so its flag
  // stays false.
  EXPECT_FALSE(fresh->load());
}

TEST_F(RecordingControl, AFailingSupersededRecordingLeavesTheNewFlagAlone) {
  state->is_recording->store(true);  // the newer recording runs
  auto superseded = std::make_shared<std::atomic<bool>>(true);

  ::testing::internal::CaptureStderr();
  // The thread's function is called directly, so it has finished when the call returns and no
  // waiting is needed.
  murmel::run_recording_thread(RecordingParams{.app = app,
                                               .paste_buffer = state->paste_buffer,
                                               .data_folder = ::testing::TempDir(),
                                               .is_recording = state->is_recording,
                                               .auto_stop_secs = 10,
                                               .superseded = superseded});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pipeline error: No input device\n");
  // The previous test shows a current recording clearing this shared flag and sending false when
  // it fails. With superseded set it must do neither, or it would switch off the newer recording.
  EXPECT_TRUE(state->is_recording->load());
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(RecordingControl, StopAnswersThePlaceholderAndSendsFalseEvenWhenIdle) {
  const TranscriptionRecord record = stop_recording(*state, app);
  // The whole text is compared, so a change to a field's name, order or default value shows up
  // here.
  EXPECT_EQ(to_json_text(to_json(record)),
            R"({"id":"stopped","timestamp":0,"duration":0,"text":"","audioUrl":"","emotion":"neutral"})");
  EXPECT_FALSE(state->is_recording->load());
  // The event is sent even though nothing was recording.
  EXPECT_EQ(recorder->events(), std::vector<std::string>{"recording-state-changed false"});
}

}  // namespace
}  // namespace murmel
