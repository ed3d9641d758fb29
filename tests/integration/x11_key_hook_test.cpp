// The keyboard hook on the real X server: xdotool's XTest keys as every
// other application sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "../support/recording_app.h"
#include "platform/threads.h"
#include "shell/key_listener.h"

#include <X11/XKBlib.h>  // last: Xlib defines Status as a macro
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

// A hook of its own that records every event; null when it never listened.
std::shared_ptr<RecordedKeys> start_recording_hook() {
  auto recorded = std::make_shared<RecordedKeys>();
  if (!platform::spawn_detached([recorded] {
        (void)platform::run_keyboard_hook([recorded](const KeyEvent& e) {
          std::lock_guard<std::mutex> lock(recorded->mutex);
          recorded->events.push_back(e);
        });
      }))
    return nullptr;
  // Until the hook has selected its events, keys pass unseen.
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    std::system("xdotool key ctrl");
    std::this_thread::sleep_for(100ms);
    seen = !recorded->take().empty();
  }
  if (!seen) return nullptr;
  std::this_thread::sleep_for(200ms);
  recorded->take();
  return recorded;
}

TEST(X11KeyHook, SeesXdotoolKeysEachPressAndReleaseOnce) {
  auto recorded = start_recording_hook();
  ASSERT_TRUE(recorded);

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

// The keyboard's layouts, locked group and NumLock, put back afterwards.
class KeyboardState {
 public:
  KeyboardState() : display_(XOpenDisplay(nullptr)) {}
  ~KeyboardState() {
    if (!display_) return;
    set("us", 0, false);
    XCloseDisplay(display_);
  }
  Display* display() const { return display_; }

  bool set(const std::string& layouts, int group, bool numlock) {
    if (layouts != layouts_ && std::system(("setxkbmap -layout " + layouts).c_str()) != 0) return false;
    layouts_ = layouts;
    const unsigned numlock_mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XkbLockModifiers(display_, XkbUseCoreKbd, numlock_mask, numlock ? numlock_mask : 0);
    XSync(display_, False);
    std::this_thread::sleep_for(100ms);  // the hook reads the new map and state
    return true;
  }

  void tap(KeyCode code) {
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
  std::string layouts_ = "us";
};

TEST(X11KeyHook, KeyCodesFollowNumLockAndTheActiveLayout) {
  auto recorded = start_recording_hook();
  ASSERT_TRUE(recorded);
  KeyboardState keyboard;
  ASSERT_TRUE(keyboard.display());
  ASSERT_TRUE(keyboard.set("us", 0, false));
  Display* d = keyboard.display();
  // Keys by their place on the keyboard (keycodes of the US layout).
  const KeyCode keypad_dot = XKeysymToKeycode(d, XK_KP_Delete), keypad_1 = XKeysymToKeycode(d, XK_KP_End),
                key_s = XKeysymToKeycode(d, XK_s), key_q = XKeysymToKeycode(d, XK_q);
  struct Case {
    const char* layouts;
    int group;
    bool numlock;
    KeyCode key;
    platform::KeyId expected;
  };
  const Case cases[] = {
      {"us", 0, true, keypad_dot, platform::KeyId{110}},  // Decimal, no stop key
      {"us", 0, false, keypad_dot, keys::DELETE_KEY},
      {"us", 0, true, keypad_1, platform::KeyId{97}},  // Numpad1
      {"us", 0, false, keypad_1, platform::KeyId{35}},  // End
      {"us,fr", 0, false, key_q, keys::letter('Q')},
      {"us,fr", 1, false, key_q, keys::letter('A')},  // AZERTY
      {"ru,us", 1, false, key_s, keys::letter('S')},
      // A Cyrillic letter takes the key's Latin letter, as on Windows.
      {"ru,us", 0, false, key_s, keys::letter('S')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + " group " + std::to_string(c.group) + (c.numlock ? " NumLock " : " ") +
                 std::to_string(c.key));
    ASSERT_TRUE(keyboard.set(c.layouts, c.group, c.numlock));
    recorded->take();
    keyboard.tap(c.key);
    std::vector<KeyEvent> events;
    for (int i = 0; i < 100 && events.size() < 2; ++i) {
      std::this_thread::sleep_for(10ms);
      auto more = recorded->take();
      events.insert(events.end(), more.begin(), more.end());
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].action, KeyAction::Down);
    EXPECT_EQ(events[0].key, c.expected);
  }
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
