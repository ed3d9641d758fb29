// Text insertion and selection capture on the real X server (Xvfb + openbox),
// into the GTK entry window of another process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "../support/entry_window.h"
#include "output/selection_capture.h"
#include "output/text_insertion.h"

#include <X11/Xlib.h>  // last: it defines Status as a macro
#include <X11/keysym.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using testing::EntryWindow;

// The cases share one process: start each paste with nothing remembered.
bool becomes_foreground(std::uint64_t window) {
  LAST_EXTERNAL_WINDOW.set(std::nullopt);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (platform::desktop()->foreground_window() == window) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(X11TextInsertion, PastesIntoAnotherProcessAndPutsItsClipboardTextBack) {
  EntryWindow entry;
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(becomes_foreground(entry.window));
  auto desktop = platform::desktop();
  EXPECT_EQ(desktop->window_process(entry.window), entry.pid);
  EXPECT_TRUE(focused_control());
  EXPECT_FALSE(foreground_is_own_process());

  entry.send("clip", "old clipboard ✓");
  ASSERT_TRUE(entry.read_line_starting("clip-set", 5s));

  const std::string text = "你好 ünïcode ✓";
  ASSERT_TRUE(paste_text(text));
  EXPECT_EQ(entry.wait_for_text(text, 5s), text);

  // Read back as any other program would: through the X server.
  auto reader = platform::make_system_desktop();
  EXPECT_EQ(reader->clipboard_text(), "old clipboard ✓");
}

TEST(X11TextInsertion, PasteLandsWhileTheHotkeyAltIsStillHeld) {
  EntryWindow entry;
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(becomes_foreground(entry.window));
  ASSERT_EQ(std::system("xdotool keydown alt"), 0);
  const auto pasted = paste_text("held alt ✓");
  std::system("xdotool keyup alt");
  ASSERT_TRUE(pasted) << pasted.error();
  EXPECT_EQ(entry.wait_for_text("held alt ✓", 5s), "held alt ✓");
}

TEST(X11TextInsertion, PasteBringsTheRememberedWindowBackToTheFront) {
  EntryWindow remembered;
  ASSERT_TRUE(remembered.ok());
  ASSERT_TRUE(becomes_foreground(remembered.window));
  EntryWindow other;
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(becomes_foreground(other.window));

  LAST_EXTERNAL_WINDOW.set(remembered.window);
  ASSERT_TRUE(paste_text("back here"));
  EXPECT_EQ(remembered.wait_for_text("back here", 5s), "back here");
  EXPECT_EQ(platform::desktop()->foreground_window(), remembered.window);
  other.send("quit", "");
  EXPECT_FALSE(other.read_line_starting("text ", 200ms));
}

TEST(X11TextInsertion, CaptureSelectionReadsTheSelectedText) {
  EntryWindow entry;
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(becomes_foreground(entry.window));
  entry.send("set", "pick me ✓");
  ASSERT_EQ(entry.wait_for_text("pick me ✓", 5s), "pick me ✓");
  const auto captured = capture_selection();
  ASSERT_TRUE(captured) << captured.error();
  EXPECT_EQ(*captured, "pick me ✓");
}

TEST(X11Clipboard, LargeTextsTravelIncrementallyAndLeaveWithTheirOwner) {
  auto owner = platform::make_system_desktop();
  auto reader = platform::make_system_desktop();
  std::string big;
  while (big.size() < 600 * 1024) big += "ünï ✓ " + std::to_string(big.size()) + "\n";
  ASSERT_TRUE(owner->set_clipboard_text(big));
  const auto read = reader->clipboard_text();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size(), big.size());
  EXPECT_TRUE(*read == big);

  // Nothing keeps the text once its owner has gone (no clipboard manager).
  owner.reset();
  EXPECT_EQ(reader->clipboard_text(), fail(platform::CLIPBOARD_EMPTY_TEXT));
}

// A raw client of this test process: an unmapped window without _NET_WM_PID,
// which can also take CLIPBOARD and then never answer.
struct SilentClient {
  Display* display = XOpenDisplay(nullptr);
  Window window = display ? XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0) : 0;
  ~SilentClient() {
    if (display) XCloseDisplay(display);
  }
};

TEST(X11Desktop, ProcessOfAWindowWithoutNetWmPidComesFromTheServer) {
  SilentClient client;
  ASSERT_TRUE(client.display);
  XSync(client.display, False);
  EXPECT_EQ(platform::desktop()->window_process(client.window), getpid());
}

// The desktop keeps the foreground window and its process between changes of
// the window manager: each activation shows at once, with its own process.
TEST(X11Desktop, ForegroundWindowAndItsProcessFollowEachActivation) {
  EntryWindow first;
  EntryWindow second;
  ASSERT_TRUE(first.ok() && second.ok());
  auto desktop = platform::desktop();
  for (const EntryWindow* entry : {&first, &second, &first}) {
    const std::string activate = "xdotool windowactivate --sync " + std::to_string(entry->window);
    ASSERT_EQ(std::system(activate.c_str()), 0);
    EXPECT_EQ(external_foreground_window(*desktop), entry->window);
    EXPECT_EQ(desktop->window_process(first.window), first.pid);
    EXPECT_EQ(desktop->window_process(second.window), second.pid);
  }
}

TEST(X11KeySimulator, ReleasesTheKeysItHoldsWhenDiscarded) {
  SilentClient client;
  ASSERT_TRUE(client.display);
  const KeyCode control = XKeysymToKeycode(client.display, XK_Control_L);
  const auto control_down = [&] {
    char keys[32];
    XQueryKeymap(client.display, keys);
    return (keys[control / 8] & (1 << (control % 8))) != 0;
  };
  {
    auto simulator = platform::desktop()->make_key_simulator();
    ASSERT_TRUE(simulator) << simulator.error();
    ASSERT_TRUE((*simulator)->press(platform::SimKey::control_key()));
    EXPECT_TRUE(control_down());
  }
  EXPECT_FALSE(control_down());
}

TEST(X11Clipboard, AnOwnerThatNeverAnswersHoldsTheClipboard) {
  SilentClient client;
  ASSERT_TRUE(client.display);
  XSetSelectionOwner(client.display, XInternAtom(client.display, "CLIPBOARD", False), client.window, CurrentTime);
  XSync(client.display, False);
  auto reader = platform::make_system_desktop();
  EXPECT_EQ(reader->clipboard_text(), fail(platform::CLIPBOARD_OCCUPIED_TEXT));
}

}  // namespace
}  // namespace murmel
