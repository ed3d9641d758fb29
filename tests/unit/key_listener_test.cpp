/*
 * Exercises the global shortcuts without a real keyboard. One table gives shortcut_matches a set
 * of pressed keys, the key that just went down and a shortcut text. A second one feeds sequences
 * of key events to on_key_event and compares what comes out: the events recorded by the fake app,
 * the text on stdout and the recording flag in the shared state. Two more tests change the
 * shortcuts between two events and run the listener without a display.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_app.h"
#include "shell/key_listener.h"

namespace murmel {
namespace {

namespace keys = platform::keys;
using platform::KeyAction;
using platform::KeyEvent;

const KeyId S = keys::letter('S');
const KeyId D = keys::letter('D');
const KeyId A = keys::letter('A');
const KeyId Q = keys::letter('Q');
const KeyId G = keys::letter('G');
const KeyId DIGIT_1 = keys::letter('1');
const KeyId F1{112};

struct MatchCase {
  const char* name;
  std::set<KeyId> held;  // besides the key itself
  KeyId key;
  const char* text;
  bool fires;
};

// gtest finds this overload through the namespace of its argument and prints the case name in
// failure messages instead of the raw bytes of the object.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class ShortcutMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ShortcutMatches, Case) {
  const auto& c = GetParam();
  std::set<KeyId> pressed = c.held;
  // The pressed set includes the key itself, so a case lists only the other keys. In
  // ModifierPressedWhileKeyHeld S is held and Alt is the new key: both are down, yet nothing
  // fires, because the last key must be the one the text ends with.
  pressed.insert(c.key);
  EXPECT_EQ(shortcut_matches(pressed, c.key, c.text), c.fires);
}

// A text needs exactly one modifier and one key: "S" and "Ctrl+Alt+S" match nothing even with all
// their keys down. Extra held modifiers do not prevent a match. The case names become test names,
// so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ShortcutMatches,
    ::testing::Values(
        MatchCase{"AltS", {keys::ALT}, S, "Alt+S", true},
        MatchCase{"AltGrCountsAsAlt", {keys::ALT_GR}, S, "Alt+S", true},
        MatchCase{"EitherControlForCtrl", {keys::CONTROL_RIGHT}, D, "ctrl+d", true},
        MatchCase{"EitherControlForControl", {keys::CONTROL_LEFT}, D, "Control+D", true},
        MatchCase{"EitherShift", {keys::SHIFT_RIGHT}, A, "shift+a", true},
        MatchCase{"MetaLeftForWin", {keys::META_LEFT}, Q, "Win+Q", true},
        MatchCase{"MetaRightForCmd", {keys::META_RIGHT}, Q, "cmd+q", true},
        MatchCase{"MetaWord", {keys::META_LEFT}, Q, "meta+q", true},
        MatchCase{"ExtraModifiersNotLookedAt", {keys::CONTROL_LEFT, keys::ALT}, S, "Alt+S", true},
        MatchCase{"SpacesAroundWords", {keys::ALT}, S, " alt + s ", true},
        MatchCase{"UpperCase", {keys::ALT}, S, "ALT+S", true},
        MatchCase{"MixedCase", {keys::ALT}, S, "Alt+s", true},
        MatchCase{"UnicodeWhiteSpaceTrimmed", {keys::ALT}, S, "\u3000Alt\u00A0+\tS\u2029", true},
        MatchCase{"SpaceKeyWord", {keys::ALT}, keys::SPACE, "Alt+SPACE", true},
        MatchCase{"ModifierNotHeld", {}, S, "Alt+S", false},
        MatchCase{"OtherModifierHeld", {keys::SHIFT_LEFT}, S, "Alt+S", false},
        MatchCase{"ModifierPressedWhileKeyHeld", {S}, keys::ALT, "Alt+S", false},
        MatchCase{"OtherLetter", {keys::ALT}, D, "Alt+S", false},
        MatchCase{"LetterOutsideTheTwelve", {keys::ALT}, G, "Alt+G", false},
        MatchCase{"ThreeParts", {keys::ALT}, S, "Alt+S+X", false},
        MatchCase{"CtrlAltS", {keys::ALT, keys::CONTROL_LEFT}, S, "Ctrl+Alt+S", false},
        MatchCase{"OnePart", {}, S, "S", false},
        MatchCase{"DigitKeyWord", {keys::ALT}, DIGIT_1, "Alt+1", false},
        MatchCase{"FunctionKeyWord", {keys::ALT}, F1, "Alt+F1", false},
        MatchCase{"UnknownModifierWord", {keys::META_LEFT}, S, "Super+S", false},
        MatchCase{"EmptyKeyWord", {keys::ALT}, S, "Alt+", false},
        MatchCase{"TwoLetterKeyWord", {keys::ALT}, S, "Alt+ss", false},
        MatchCase{"NonAsciiCapitalStaysUnmatched", {keys::ALT}, S, "\u00C4lt+S", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- on_key_event

KeyEvent down(KeyId k) { return {KeyAction::Down, k}; }
// A release takes the key out of the held ones: Alt down, Alt up, S down fires nothing.
KeyEvent up(KeyId k) { return {KeyAction::Up, k}; }

struct EventCase {
  const char* name;
  Shortcuts shortcuts;
  bool recording;
  std::vector<KeyEvent> keys;
  std::vector<std::string> events;
  // The toggle shortcut only emits its event and leaves the flag alone, so RecordShortcut still
  // ends with false. A stop key clears the flag itself.
  bool recording_after;
  std::string stdout_text;
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// Event name, a blank and the payload as JSON, the form in which FakeApp::event_lines returns the
// events.
const char* TOGGLE = "request-toggle-recording null";
const char* CAPTURE = "global-shortcut \"capture-selection\"";
const char* STOPPED = "recording-state-changed false";

class OnKeyEvent : public ::testing::TestWithParam<EventCase> {};

TEST_P(OnKeyEvent, Case) {
  const auto& c = GetParam();
  auto app = std::make_shared<testing::FakeApp>();
  auto state = std::make_shared<AppState>();
  state->is_recording->store(c.recording);
  state->shortcuts->set(c.shortcuts);
  KeyListenerState listener{app, {}, state->shortcuts, state};

  ::testing::internal::CaptureStdout();
  // All events go through one listener, since it remembers the held keys between calls: S fires
  // only because Alt went down in an earlier one.
  for (const auto& event : c.keys) on_key_event(listener, event);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.stdout_text);
  EXPECT_EQ(app->event_lines(), c.events);
  EXPECT_EQ(state->is_recording->load(), c.recording_after);
}

// The first text toggles the recording, the second captures the selection.
const Shortcuts DEFAULTS{"Alt+S", "Alt+D"};

// Shortcuts are handled before stop keys: Alt+Space during a recording emits the toggle first and
// then the stop. The stop clears the flag, so a repeated Space finds no recording and emits
// nothing more.
INSTANTIATE_TEST_SUITE_P(
    Table, OnKeyEvent,
    ::testing::Values(
        EventCase{"RecordShortcut", DEFAULTS, false, {down(keys::ALT), down(S)}, {TOGGLE}, false, ""},
        EventCase{"AgainOnEveryAutoRepeat", DEFAULTS, false,
                  {down(keys::ALT), down(S), down(S), down(S)}, {TOGGLE, TOGGLE, TOGGLE}, false, ""},
        EventCase{"CaptureShortcut", DEFAULTS, false, {down(keys::ALT), down(D)}, {CAPTURE}, false, ""},
        EventCase{"KeyBeforeModifier", DEFAULTS, false, {down(S), down(keys::ALT)}, {}, false, ""},
        EventCase{"ModifierReleasedFirst", DEFAULTS, false, {down(keys::ALT), up(keys::ALT), down(S)}, {}, false,
                  ""},
        EventCase{"ReleaseOfAKeyNotDown", DEFAULTS, false, {up(keys::ALT), down(keys::ALT), down(S)}, {TOGGLE},
                  false, ""},
        EventCase{"SameTextSendsBothRecordFirst", {"Alt+S", "Alt+S"}, false, {down(keys::ALT), down(S)},
                  {TOGGLE, CAPTURE}, false, ""},
        EventCase{"BackspaceStops", DEFAULTS, true, {down(keys::BACKSPACE)}, {STOPPED}, false,
                  "Stop key pressed (Backspace). Stopping recording...\n"},
        EventCase{"DeleteWithModifiersStops", DEFAULTS, true, {down(keys::CONTROL_LEFT), down(keys::DELETE_KEY)},
                  {STOPPED}, false, "Stop key pressed (Delete). Stopping recording...\n"},
        EventCase{"RepeatsAfterTheStopDoNothing", DEFAULTS, true, {down(keys::SPACE), down(keys::SPACE)},
                  {STOPPED}, false, "Stop key pressed (Space). Stopping recording...\n"},
        EventCase{"SpaceShortcutWhileRecordingTogglesThenStops", {"Alt+Space", "Alt+D"}, true,
                  {down(keys::ALT), down(keys::SPACE)}, {TOGGLE, STOPPED}, false,
                  "Stop key pressed (Space). Stopping recording...\n"},
        EventCase{"StopKeysIdleWhenNotRecording", DEFAULTS, false,
                  {down(keys::BACKSPACE), down(keys::DELETE_KEY), down(keys::SPACE)}, {}, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OnKeyEvent, ShortcutChangesApplyFromTheNextKeyEvent) {
  auto app = std::make_shared<testing::FakeApp>();
  auto state = std::make_shared<AppState>();
  KeyListenerState listener{app, {}, state->shortcuts, state};
  on_key_event(listener, down(keys::CONTROL_LEFT));
  // Ctrl went down before this change and Q follows after it. The toggle shows that the held keys
  // outlast the change and that the listener reads the texts from the object it shares with the
  // state.
  state->shortcuts->set(Shortcuts{"Ctrl+Q", "Alt+D"});
  on_key_event(listener, down(Q));
  EXPECT_EQ(app->event_lines(), std::vector<std::string>{TOGGLE});
}

TEST(RunKeyListener, WithoutADisplayEndsWithTheErrorLine) {
  const char* saved = std::getenv("DISPLAY");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string display = saved ? saved : "";
  setenv("DISPLAY", "", 1);
  auto app = std::make_shared<testing::FakeApp>();
  auto state = std::make_shared<AppState>();
  ::testing::internal::CaptureStderr();
  run_key_listener(app, state->shortcuts, state);  // returns instead of serving
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Global key listener error: KeyHookError(\"cannot open display \\\"\\\"\")\n");
  setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace murmel
