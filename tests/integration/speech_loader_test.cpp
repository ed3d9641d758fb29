// The loader threads: start-up load and reloads, their console lines, their
// events and what they leave in the models cell.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "speech/models.h"

namespace murmel {
namespace {

std::string fixture_models() { return std::string(std::getenv("MURMEL_FIXTURES")) + "/models"; }

// Records the events the back end sends; nothing else of the framework is used.
class RecordingApp final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload.dump());
    changed_.notify_all();
  }
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void spawn_task(std::function<void()> job) override { job(); }

  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST(ModelInitThread, LinesEventsAndStoredPair) {
  struct Case {
    std::optional<std::string> model_path;
    std::string out_tail;  // how standard output ends; empty: not checked
    std::string err, event;
    bool loaded;
  };
  const std::string none = "Could not find 'models' directory.";
  const Case cases[] = {
      {std::nullopt, "No model path configured. Skipping background initialization.\n", "", "", false},
      {"/nonexistent/models", "", "Failed to initialize models: " + none + "\n",
       "models-error \"" + none + "\"", false},
      {fixture_models(), "Warm-up complete.\nModels initialized successfully.\n", "", "models-loaded null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_path.value_or("(none)"));
    auto app = std::make_shared<RecordingApp>();
    auto state = std::make_shared<AppState>();
    state->model_path.set(c.model_path);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    init_models_in_background(app, state);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.starts_with("Initializing models in background...\n")) << out;
    if (!c.out_tail.empty()) {
      EXPECT_TRUE(out.ends_with(c.out_tail)) << out;
    }
    EXPECT_EQ(err, c.err);
    const auto events = app->wait_for(c.event.empty() ? 0 : 1);
    EXPECT_EQ(events, c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    EXPECT_EQ(is_model_loaded(*state), c.loaded);
  }
}

TEST(ModelReloadThread, EveryReloadSendsItsOwnEvent) {
  auto app = std::make_shared<RecordingApp>();
  auto state = std::make_shared<AppState>();
  reload_models(app, state);  // no model folder
  EXPECT_EQ(app->wait_for(1).at(0), "models-error \"Could not find 'models' directory.\"");

  state->model_path.set(fixture_models());
  reload_models(app, state);
  reload_models(app, state);
  const auto events = app->wait_for(3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "models-loaded null");
  EXPECT_EQ(events[2], "models-loaded null");
  EXPECT_TRUE(is_model_loaded(*state));
}

// The start-up load and reloads asked for while it runs: the loads run one
// after another, the waiting requests share one load with the settings of its
// start, and every request still gets its event.
TEST(ModelLoads, NeverOverlapAndWaitingRequestsLoadTheCurrentSettings) {
  auto app = std::make_shared<RecordingApp>();
  auto state = std::make_shared<AppState>();
  state->model_path.set(fixture_models());
  ::testing::internal::CaptureStdout();
  {
    // The start-up load can't store its pair while the test holds the cell.
    auto holding = state->models.lock();
    std::thread init([app, state] { init_models_in_background(app, state); });
    for (int i = 0; i < 1000; ++i) {
      std::lock_guard<std::mutex> lock(state->model_loads.mutex);
      if (state->model_loads.running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // it has read its settings
    // A folder that fails, then the good one again before the reloads' load
    // starts: they load the good one.
    state->model_path.set("/nonexistent/models");
    for (int i = 0; i < 3; ++i) reload_models(app, state);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state->model_path.set(fixture_models());
    init.detach();
  }
  const auto events = app->wait_for(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no further load starts
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(events, std::vector<std::string>(4, "models-loaded null"));
  int running = 0, loads = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Searching for models...") {
      ++loads;
      EXPECT_EQ(++running, 1) << out;
    }
    if (line == "Warm-up complete.") --running;
  }
  EXPECT_EQ(loads, 2) << out;
  EXPECT_TRUE(is_model_loaded(*state));
}

TEST(ModelReloadThread, PoisonedModelsCellDropsThePairButStillReportsTheLoad) {
  auto app = std::make_shared<RecordingApp>();
  auto state = std::make_shared<AppState>();
  try {
    auto holder = state->models.lock();
    throw 1;  // the holder unwinds: the cell is poisoned
  } catch (int) {
  }
  state->model_path.set(fixture_models());
  reload_models_in_background(app, state);
  EXPECT_EQ(app->wait_for(1), std::vector<std::string>{"models-loaded null"});
  EXPECT_FALSE(is_model_loaded(*state));
}

}  // namespace
}  // namespace murmel
