// Real editors under Xvfb + openbox: the shortcut's Alt+S also reaches them
// (keys are never swallowed) and opens their Search menu, which holds the
// keyboard while their input keeps the X focus. The focus test must say that
// no input has the focus then, so the flush loop keeps the text until the
// menu has closed and pastes it once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/desktop_program.h"
#include "../support/entry_window.h"
#include "../support/recording_app.h"
#include "output/buffer_flush.h"
#include "output/text_insertion.h"
#include "platform/threads.h"

#include <X11/Xatom.h>  // last: Xlib defines Status as a macro
#include <X11/Xlib.h>

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DesktopProgram;
using testing::eventually;
using testing::fresh_home;
using testing::saved_text;

// A plain X client that hears every focus event the server sends to a window.
struct FocusObserver {
  explicit FocusObserver(platform::WindowHandle observed) : window(static_cast<::Window>(observed)) {
    if (display) XSelectInput(display, window, FocusChangeMask);
    if (display) XSync(display, False);
  }
  ~FocusObserver() {
    if (display) XCloseDisplay(display);
  }
  // The focus events that have come since the last call, as "FocusIn 3"
  // (the event's detail).
  std::vector<std::string> focus_events() {
    XSync(display, False);
    std::vector<std::string> events;
    XEvent event;
    while (XCheckWindowEvent(display, window, FocusChangeMask, &event))
      events.push_back((event.type == FocusIn ? "FocusIn " : "FocusOut ") + std::to_string(event.xfocus.detail));
    return events;
  }
  // Waits until no focus event has come for `quiet`: an editor that has just
  // started may still move its focus (late on a busy machine). False if it
  // never settles within `limit`.
  bool settled(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last < quiet) {
      if (!focus_events().empty()) last = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  Display* display = XOpenDisplay(nullptr);
  ::Window window;
};

bool key(const std::string& keys) { return std::system(("xdotool key " + keys).c_str()) == 0; }

// The real flush loop, once for the whole test process, on one buffer.
struct FlushLoop {
  Shared<std::vector<std::string>> buffer;
  std::shared_ptr<testing::RecordingApp> app;
};
const FlushLoop& flush_loop() {
  static const FlushLoop loop = [] {
    FlushLoop started{make_shared_cell(std::vector<std::string>{}), std::make_shared<testing::RecordingApp>()};
    platform::spawn_detached([app = started.app, cell = started.buffer] { run_buffer_flush_loop(app, cell); });
    return started;
  }();
  return loop;
}

bool buffer_empty(Locked<std::vector<std::string>>& buffer) { return (*buffer.lock())->empty(); }

class X11MenuFocus : public ::testing::TestWithParam<std::string> {};

TEST_P(X11MenuFocus, TextWaitsWhileTheMenuThatAltSOpenedHoldsTheKeyboardAndLandsOnceAfterEscape) {
  const std::string program = GetParam();
  const fs::path home = fresh_home("menu-" + program);
  const fs::path file = home / "notes.txt";
  std::ofstream(file).close();

  DesktopProgram editor({program, file.string()}, home);
  const auto window = editor.in_front(20s);
  ASSERT_TRUE(window) << program << " never came to the front";
  ASSERT_TRUE(eventually(focused_control, 10s)) << "the editor's text input has the focus";

  // The probe costs the editor nothing: no focus or grab event of its own,
  // once the editor's own start-up has stopped moving the focus.
  FocusObserver observer(*window);
  ASSERT_TRUE(observer.display);
  ASSERT_TRUE(observer.settled(2s, 60s)) << program << " kept moving its focus";
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(focused_control());
  EXPECT_EQ(observer.focus_events(), std::vector<std::string>{});

  ASSERT_TRUE(key("alt+s"));
  EXPECT_TRUE(eventually([] { return !focused_control(); }, 5s)) << "the Search menu holds the keyboard";

  // A text recognised now waits in the buffer for as long as the menu is open.
  const std::string text = "dictated into " + program + " ✓";
  auto buffer = flush_loop().buffer;
  flush_loop().app->clear();
  (*buffer->lock())->push_back(text);
  std::this_thread::sleep_for(std::chrono::milliseconds(5 * FLUSH_POLL_MS));
  EXPECT_FALSE(buffer_empty(*buffer)) << "the flush loop pasted into the menu";
  EXPECT_FALSE(focused_control());

  ASSERT_TRUE(key("Escape"));
  ASSERT_TRUE(eventually([&] { return buffer_empty(*buffer); }, 5s)) << "pasted once the menu had closed";
  // The loop empties the buffer, then pastes under CLIPBOARD_LOCK (about one
  // second): once it is free again the paste is done, and Ctrl+S cannot
  // meet the paste's own Control key.
  std::this_thread::sleep_for(100ms);
  { std::lock_guard<std::mutex> done(CLIPBOARD_LOCK); }
  // The editor asked for the text: the paste counts as taken.
  auto notes = flush_loop().app->events();
  std::erase_if(notes, [](const std::string& note) { return note.find("Waiting...") != std::string::npos; });
  EXPECT_EQ(notes, std::vector<std::string>{"debug-log " + Json("Flush: Pasting buffered text: '" + text + "'").dump()});

  ASSERT_TRUE(key("ctrl+s"));
  EXPECT_TRUE(eventually([&] { return saved_text(file) == text; }, 5s)) << "the file holds: " << saved_text(file);
  fs::remove_all(home);
}

// Another client that takes the keys from the input in front: with a
// keyboard grab, or by showing a menu window (override-redirect, as toolkits
// map their menus). Other popups, a tooltip say, leave the keys where they are.
struct OtherClient {
  const char* type;  // _NET_WM_WINDOW_TYPE of its popup; null: none
  bool grab;         // it grabs the keyboard to its popup
  bool takes_keys;
};

void check_other_client(const OtherClient& c) {
  SCOPED_TRACE(std::string(c.type ? c.type : "no type") + (c.grab ? ", keyboard grabbed" : ""));
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const ::Window popup = XCreateWindow(other, DefaultRootWindow(other), 10, 10, 100, 60, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  if (c.type) {
    const Atom type = XInternAtom(other, c.type, False);
    XChangeProperty(other, popup, XInternAtom(other, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
  }
  XMapRaised(other, popup);
  XSync(other, False);
  if (c.grab) {
    EXPECT_EQ(XGrabKeyboard(other, popup, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  }
  XSync(other, False);
  if (c.takes_keys) {
    EXPECT_TRUE(eventually([] { return !focused_control(); }, 2s));
  } else {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(focused_control());
  }
  XCloseDisplay(other);  // the popup and the grab go with the client
  EXPECT_TRUE(eventually(focused_control, 2s)) << "the input has the keys again";
}

TEST(X11FocusTest, AKeyboardGrabOrAMappedMenuOfAnotherClientTakesTheKeys) {
  const OtherClient grab{nullptr, true, true};
  const OtherClient cases[] = {
      grab,
      {"_NET_WM_WINDOW_TYPE_POPUP_MENU", false, true},
      {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", false, true},
      {"_NET_WM_WINDOW_TYPE_MENU", false, true},
      {"_NET_WM_WINDOW_TYPE_COMBO", false, true},
      {"_NET_WM_WINDOW_TYPE_TOOLTIP", false, false},
      {nullptr, false, false},
  };
  // The second entry window comes after the first has gone: the X server
  // may give it the same window id.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("entry window " + std::to_string(round + 1));
    testing::EntryWindow entry;
    ASSERT_TRUE(entry.ok());
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(entry.window)).c_str()), 0);
    ASSERT_TRUE(eventually(focused_control, 5s));
    if (round == 0) {
      check_other_client(grab);
      continue;
    }
    for (const auto& c : cases) check_other_client(c);
  }
}

INSTANTIATE_TEST_SUITE_P(DebianEditors, X11MenuFocus,
                         ::testing::Values("mousepad", "featherpad"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace murmel
