// The keyboard hook on the real X server: xdotool's XTest keys as every
// other application sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "../support/recording_app.h"
#include "platform/threads.h"
#include "shell/key_listener.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
using platform::KeyAction;
using platform::KeyEvent;
namespace keys = platform::keys;

struct RecordedKeys {
  std::mutex mutex;
  std::vector<KeyEvent> events;

  std::vector<KeyEvent> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(events, {});
  }
};

std::vector<KeyEvent> downs_of(const std::vector<KeyEvent>& events, KeyAction action) {
  std::vector<KeyEvent> out;
  for (const auto& e : events)
    if (e.action == action) out.push_back(e);
  return out;
}

TEST(X11KeyHook, SeesXdotoolKeysEachPressAndReleaseOnce) {
  auto recorded = std::make_shared<RecordedKeys>();
  ASSERT_TRUE(platform::spawn_detached([recorded] {
    (void)platform::run_keyboard_hook([recorded](const KeyEvent& e) {
      std::lock_guard<std::mutex> lock(recorded->mutex);
      recorded->events.push_back(e);
    });
  }));
  // Until the hook has selected its events, keys pass unseen.
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    std::system("xdotool key ctrl");
    std::this_thread::sleep_for(100ms);
    seen = !recorded->take().empty();
  }
  ASSERT_TRUE(seen);
  std::this_thread::sleep_for(200ms);
  recorded->take();

  ASSERT_EQ(std::system("xdotool key alt+s"), 0);
  std::this_thread::sleep_for(500ms);
  const auto events = recorded->take();
  const auto presses = downs_of(events, KeyAction::Down);
  const auto releases = downs_of(events, KeyAction::Up);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[0].key, keys::ALT);
  EXPECT_EQ(presses[1].key, keys::letter('S'));
  // XTest reports the modifier's release twice; the hook passes it on once.
  ASSERT_EQ(releases.size(), 2u);
  EXPECT_NE(releases[0].key, releases[1].key);
}

TEST(X11KeyListener, ShortcutsRepeatsAndStopKeys) {
  auto app = std::make_shared<testing::RecordingApp>();
  auto state = std::make_shared<AppState>();
  state->is_recording->store(true);
  ASSERT_TRUE(platform::spawn_detached([app, state] { run_key_listener(app, state->shortcuts, state); }));

  // A stop key ends the recording (and shows that the hook is listening).
  ::testing::internal::CaptureStdout();
  for (int i = 0; i < 50 && state->is_recording->load(); ++i) {
    std::system("xdotool key BackSpace");
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Stop key pressed (Backspace). Stopping recording...\n");
  ASSERT_FALSE(state->is_recording->load());
  EXPECT_EQ(app->events(), std::vector<std::string>{"recording-state-changed false"});
  app->clear();

  ASSERT_EQ(std::system("xdotool key alt+s"), 0);
  ASSERT_TRUE(app->wait_for_events(1, 2s));
  ASSERT_EQ(std::system("xdotool key alt+d"), 0);
  ASSERT_TRUE(app->wait_for_events(2, 2s));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app->events(),
            (std::vector<std::string>{"request-toggle-recording null", "global-shortcut \"capture-selection\""}));
  app->clear();

  // Held down, the shortcut fires again on every auto-repeat of its key.
  ASSERT_EQ(std::system("xdotool keydown alt keydown s sleep 1.5 keyup s keyup alt"), 0);
  std::this_thread::sleep_for(200ms);
  const auto repeated = app->events();
  EXPECT_GE(repeated.size(), 5u);
  for (const auto& e : repeated) EXPECT_EQ(e, "request-toggle-recording null");
  app->clear();

  // Pressing the modifier while the key is held ends that key's repeats, so
  // the shortcut never fires.
  ASSERT_EQ(std::system("xdotool keydown s sleep 0.1 keydown alt sleep 1.5 keyup alt keyup s"), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app->events(), std::vector<std::string>{});
}

}  // namespace
}  // namespace murmel
