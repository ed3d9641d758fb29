/*
 * Runs pasting, selection capture and the buffer flush against a fake desktop that logs each call
 * and wait as a line of text, then compares whole logs, so order and delays are pinned as well as
 * results. The fixture installs the fake through set_desktop and clears the remembered window,
 * since both are shared state that the tested functions read. take_log also empties the log, which
 * lets one test check several calls in turn. The flush tests build on the same fixture and pass in
 * their own times, so the two-second notes need no real waiting.
 */
#include <gtest/gtest.h>

#include "../support/fake_desktop.h"
#include "fake_app.h"
#include "output/buffer_flush.h"
#include "output/selection_capture.h"
#include "output/text_insertion.h"

namespace murmel {
namespace {

using Lines = std::vector<std::string>;
// SetUp gives each handle a process id. OWN_WINDOW gets the fake's own id, which is what makes it
// count as a window of this program.
constexpr platform::WindowHandle EDITOR = 7;
constexpr platform::WindowHandle OTHER = 8;
constexpr platform::WindowHandle OWN_WINDOW = 9;

class TextInsertion : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->processes = {{EDITOR, 100}, {OTHER, 200}, {OWN_WINDOW, fake->own}};
    fake->foreground = EDITOR;
    fake->clipboard = "old";
    platform::set_desktop(fake);
    // The remembered window outlives a test. Left over from an earlier one, it would put refocus
    // steps or a 100 ms settling wait in front of the expected log.
    LAST_EXTERNAL_WINDOW.set(std::nullopt);
  }
  void TearDown() override { platform::set_desktop(nullptr); }

  std::shared_ptr<testing::FakeDesktop> fake = std::make_shared<testing::FakeDesktop>();
};

// The log of pasting "hello" with no remembered window, up to the question whether the paste was
// taken. The watch starts before the first key so that the paste cannot slip past it. Putting the
// old text back is not part of the list: tests that expect it append "clipboard=old".
const Lines KEYS_AND_WAITS = {"clipboard=hello", "sleep 300",       "watch paste", "press Control", "sleep 60",
                              "tap v",           "sleep 60",        "release Control", "sleep 500",
                              "paste taken?"};

// Takes the first list by value, so the shared constant stays unchanged.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TextInsertion, PasteWithoutRememberedWindowPastesAndPutsTheOldTextBack) {
  ASSERT_TRUE(paste_text("hello"));
  EXPECT_EQ(fake->take_log(), concat(KEYS_AND_WAITS, {"clipboard=old"}));
}

TEST_F(TextInsertion, PasteBringsTheRememberedWindowBackFirst) {
  LAST_EXTERNAL_WINDOW.set(EDITOR);
  fake->foreground = OWN_WINDOW;
  // The second attempt succeeds, so the log below has two bring_to_front lines with a single 20 ms
  // wait between them and none after the last.
  fake->front_after_attempts = 2;
  ASSERT_TRUE(paste_text("hello"));
  const Lines refocus = {"attach 7", "bring_to_front 7", "sleep 20", "bring_to_front 7", "detach 7", "sleep 100"};
  EXPECT_EQ(fake->take_log(), concat(concat(refocus, KEYS_AND_WAITS), {"clipboard=old"}));
}

TEST_F(TextInsertion, ClosedRememberedWindowCostsThreeAttemptsThenPastesToTheFront) {
  LAST_EXTERNAL_WINDOW.set(OTHER);
  // With 0 no attempt succeeds. Each of the three is followed by its 20 ms wait, the thread is
  // still detached, and the paste goes to whatever is in front.
  fake->front_after_attempts = 0;
  ASSERT_TRUE(paste_text("hello"));
  const Lines refocus = {"attach 8",         "bring_to_front 8", "sleep 20", "bring_to_front 8", "sleep 20",
                         "bring_to_front 8", "sleep 20",         "detach 8", "sleep 100"};
  EXPECT_EQ(fake->take_log(), concat(concat(refocus, KEYS_AND_WAITS), {"clipboard=old"}));
}

TEST_F(TextInsertion, RememberedWindowInFrontOnlySettles) {
  // SetUp already put the editor in front, so nothing is attached or raised and only the 100 ms
  // settling wait remains.
  LAST_EXTERNAL_WINDOW.set(EDITOR);
  ASSERT_TRUE(paste_text("hello"));
  EXPECT_EQ(fake->take_log(), concat(concat({"sleep 100"}, KEYS_AND_WAITS), {"clipboard=old"}));
}

TEST_F(TextInsertion, NoTextOnTheClipboardBeforeMeansNothingIsPutBack) {
  fake->clipboard.reset();  // an image, say
  ASSERT_TRUE(paste_text("hello"));
  // The log ends with the question about the paste; a "clipboard=" line after it would mean
  // something was written back.
  EXPECT_EQ(fake->take_log(), KEYS_AND_WAITS);
  EXPECT_EQ(fake->clipboard, "hello");
}

struct PasteFault {
  const char* name;
  // Selects the step to break: text stored in this field of the fake makes that step fail with it.
  std::string testing::FakeDesktop::*field;
  std::string error;
  Lines tail;  // the log from the simulator's creation on
};

// googletest finds this by argument lookup and prints the case's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const PasteFault& c, std::ostream* os) { *os << c.name; }

// Does not derive from TextInsertion, so the test installs and removes its own fake.
class PasteFaults : public ::testing::TestWithParam<PasteFault> {};

TEST_P(PasteFaults, FailAtOnceWithTheStepsTextAndLeaveThePastedText) {
  const auto& c = GetParam();
  auto fake = std::make_shared<testing::FakeDesktop>();
  fake->clipboard = "old";
  (*fake).*c.field = "refused";
  platform::set_desktop(fake);
  LAST_EXTERNAL_WINDOW.set(std::nullopt);
  const auto pasted = paste_text("hello");
  // Uninstalled before the first ASSERT, because a failing ASSERT returns from the test and would
  // leave the fake in place for the next one.
  platform::set_desktop(nullptr);
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), c.error);
  const Lines log = fake->take_log();
  // Skips "clipboard=hello" and "sleep 300", which come before the simulator exists. The min keeps
  // the start inside the log when a failed clipboard write has left fewer than two lines.
  const Lines after_set(log.begin() + std::min<std::size_t>(log.size(), 2), log.end());
  EXPECT_EQ(after_set, c.tail);
  // Never restored after a failure: the pasted text stays once it was set.
  EXPECT_EQ(fake->clipboard, c.field == &testing::FakeDesktop::set_error ? "old" : "hello");
}

// The tails show who lets go of Control. If pressing it fails, nothing is held and nothing is
// released. Once it is down, a failed tap or release leaves it held, and discarding the simulator
// releases it, so the user's keyboard is not left with Control stuck. The names become test name
// suffixes, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, PasteFaults,
    ::testing::Values(
        PasteFault{"ClipboardSet", &testing::FakeDesktop::set_error, "Clipboard set failed: refused", {}},
        PasteFault{"SimulatorInit", &testing::FakeDesktop::init_error, "FakeKeys init failed: refused", {}},
        PasteFault{"ControlDown", &testing::FakeDesktop::press_error, "Key press failed: refused", {"watch paste"}},
        PasteFault{"LetterTapReleasesControlOnDiscard", &testing::FakeDesktop::tap_error,
                   "Key click failed: refused",
                   {"watch paste", "press Control", "sleep 60", "discarded: release Control"}},
        PasteFault{"ControlUpReleasesControlOnDiscard", &testing::FakeDesktop::release_error,
                   "Key release failed: refused",
                   {"watch paste", "press Control", "sleep 60", "tap v", "sleep 60", "discarded: release Control"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Asked after the whole restore wait; a paste not taken keeps the dictated
// text on the clipboard for the user's own paste key.
TEST_F(TextInsertion, PasteTheFocusedWindowDidNotTakeFailsWithoutPuttingTheOldTextBack) {
  fake->paste_taken_answer = false;
  const auto pasted = paste_text("hello");
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), "the focused window did not take the paste");
  EXPECT_EQ(fake->take_log(), KEYS_AND_WAITS);
  EXPECT_EQ(fake->clipboard, "hello");

  // The failed paste left "hello" on the clipboard, so the old text is set again before checking
  // that a later paste restores as usual.
  fake->clipboard = "old";
  fake->paste_taken_answer = true;
  ASSERT_TRUE(paste_text("hello"));
  EXPECT_EQ(fake->take_log(), concat(KEYS_AND_WAITS, {"clipboard=old"}));
}

// A control counts as focused only when the query answers true and another process's window is in
// front. A failed query, an own window and no foreground window each give false; with no
// foreground window the own-process test is false too.
TEST_F(TextInsertion, FocusProbe) {
  EXPECT_TRUE(focused_control());
  EXPECT_FALSE(foreground_is_own_process());
  fake->focused = std::nullopt;  // the query failed
  EXPECT_FALSE(focused_control());
  fake->focused = true;
  fake->foreground = OWN_WINDOW;
  EXPECT_FALSE(focused_control());
  EXPECT_TRUE(foreground_is_own_process());
  fake->foreground.reset();
  EXPECT_FALSE(focused_control());
  EXPECT_FALSE(foreground_is_own_process());
}

TEST_F(TextInsertion, CaptureSelectionCopiesThenReadsTheClipboard) {
  // The fake's copy key changes nothing, so this preset text stands for what the copy would have
  // put there.
  fake->clipboard = "selected words";
  auto text = capture_selection();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "selected words");
  EXPECT_EQ(fake->take_log(),
            (Lines{"sleep 300", "press Control", "tap c", "release Control", "sleep 200"}));
}

TEST_F(TextInsertion, CaptureSelectionFailures) {
  fake->clipboard.reset();
  auto text = capture_selection();
  ASSERT_FALSE(text);
  // A clipboard that cannot be read gets the "Failed to get text" prefix, while the key failure
  // below comes through with its own text.
  EXPECT_EQ(text.error(), std::string("Failed to get text: ") + platform::CLIPBOARD_EMPTY_TEXT);

  fake->tap_error = "refused";
  // Drops the first capture's lines, so the log checked below belongs to the second alone.
  fake->take_log();
  text = capture_selection();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Key click failed: refused");
  EXPECT_EQ(fake->take_log(), (Lines{"sleep 300", "press Control", "discarded: release Control"}));
}

// ---------------------------------------------------------------- flush loop

class BufferFlush : public TextInsertion {
 protected:
  using Clock = std::chrono::steady_clock;
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  Locked<std::vector<std::string>> buffer;
  Clock::time_point start = Clock::now();
  // Starting at the thread's start time makes the first waiting note due two seconds in, not on
  // the first pass.
  Clock::time_point last_notice = start;

  // Runs one pass as if `ms` milliseconds had gone by since the start. last_notice carries over
  // between calls, as it would in the loop.
  void pass_at(int ms) { buffer_flush_pass(app, buffer, last_notice, start + std::chrono::milliseconds(ms)); }
};

const char* WAITING = "debug-log \"Flush: Buffer has text, but input NOT focused. Waiting...\"";

TEST_F(BufferFlush, PastesAllBufferedTextsJoinedWhenAnInputIsFocused) {
  buffer.set({"你好", "world", "!"});
  ::testing::internal::CaptureStdout();
  pass_at(200);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Buffer flushed to focused input.\n");
  EXPECT_TRUE(buffer.get().empty());
  EXPECT_EQ(app->event_lines(), Lines{"debug-log \"Flush: Pasting buffered text: '你好world!'\""});
  // The flush pass has just remembered the editor, which is in front.
  Lines expected = {"sleep 100", "clipboard=你好world!"};
  // Skips the first entry, "clipboard=hello", because the joined text was put in its place above;
  // the other steps are the same.
  expected.insert(expected.end(), KEYS_AND_WAITS.begin() + 1, KEYS_AND_WAITS.end());
  expected.push_back("clipboard=old");
  EXPECT_EQ(fake->take_log(), expected);
  EXPECT_EQ(LAST_EXTERNAL_WINDOW.get(), EDITOR);
}

TEST_F(BufferFlush, RemembersExternalWindowsOnlyAndWaitsWithNotesEveryTwoSeconds) {
  fake->foreground = OTHER;
  pass_at(200);  // empty buffer: remembers, no note
  EXPECT_EQ(LAST_EXTERNAL_WINDOW.get(), OTHER);

  fake->foreground = OWN_WINDOW;
  buffer.set({"pending"});
  // At 1800 ms less than two seconds have passed and the pass stays silent; at 2000 ms it notes
  // and moves last_notice there, so the next note comes at 4000 ms.
  for (int ms = 400; ms <= 6000; ms += 200) pass_at(ms);
  EXPECT_EQ(LAST_EXTERNAL_WINDOW.get(), OTHER);  // own windows are never remembered
  // Notes at 2.0 s, 4.0 s and 6.0 s after the thread's start.
  EXPECT_EQ(app->event_lines(), (Lines{WAITING, WAITING, WAITING}));
  EXPECT_EQ(last_notice, start + std::chrono::milliseconds(6000));
  EXPECT_EQ(buffer.get(), Lines{"pending"});
  EXPECT_TRUE(fake->take_log().empty());

  app->events.clear();
  buffer.set({});
  // Three seconds after the last note another would be due, so only the emptied buffer keeps this
  // pass silent.
  pass_at(9000);
  EXPECT_TRUE(app->event_lines().empty());
}

TEST_F(BufferFlush, ExternalWindowWithoutFocusedControlWaits) {
  fake->focused = false;
  buffer.set({"pending"});
  // Exactly two seconds is enough for a note, so one pass shows both the waiting and its message.
  pass_at(2000);
  EXPECT_EQ(app->event_lines(), Lines{WAITING});
  EXPECT_EQ(buffer.get(), Lines{"pending"});
}

TEST_F(BufferFlush, FailedPasteIsReportedAndTheTextDropped) {
  fake->set_error = "refused";
  buffer.set({"lost"});
  ::testing::internal::CaptureStderr();
  pass_at(200);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Flush paste failed: Clipboard set failed: refused\n");
  EXPECT_EQ(app->event_lines(), (Lines{"debug-log \"Flush: Pasting buffered text: 'lost'\"",
                                  "debug-log \"Flush: Paste failed: Clipboard set failed: refused\""}));
  // The buffer is emptied although the paste failed, so later passes do not try the same text
  // again.
  EXPECT_TRUE(buffer.get().empty());
}

}  // namespace
}  // namespace murmel
