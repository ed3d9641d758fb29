// Whether a paste was taken, against real clients under Xvfb + openbox. A
// window that takes a paste asks the clipboard's owner, this program, for the
// text: a GTK 3 entry and FeatherPad (Qt) do, and so does the program of a
// window that asks through another of its X connections or processes (Notepad
// under Wine asks through Wine's desktop process). xterm does not (Ctrl+V is
// a byte there): the flush then reports a failure and the dictated text stays
// on the clipboard, also while a clipboard manager copies it for itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/desktop_program.h"
#include "../support/entry_window.h"
#include "../support/recording_app.h"
#include "output/buffer_flush.h"
#include "output/text_insertion.h"

#include <X11/Xlib.h>  // last: it defines Status as a macro

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DesktopProgram;
using testing::eventually;
using testing::fresh_home;
using testing::saved_text;

const std::string USER_TEXT = "the user's clipboard ✓";
const std::string NOT_TAKEN = "the focused window did not take the paste";

// What one pass of the real flush loop did with a buffered text.
struct Flushed {
  std::string out, err;
  std::vector<std::string> events;
  std::string clipboard;  // read afterwards by another client
  bool buffer_empty = false;
};

Flushed flush_into_the_window_in_front(const std::string& text) {
  // The user's own text, on the clipboard of another client.
  auto user = platform::make_system_desktop();
  EXPECT_TRUE(user->set_clipboard_text(USER_TEXT));
  LAST_EXTERNAL_WINDOW.set(std::nullopt);
  auto app = std::make_shared<testing::RecordingApp>();
  Locked<std::vector<std::string>> buffer;
  buffer.set({text});
  auto last_notice = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  buffer_flush_pass(app, buffer, last_notice, last_notice);
  Flushed flushed;
  flushed.out = ::testing::internal::GetCapturedStdout();
  flushed.err = ::testing::internal::GetCapturedStderr();
  flushed.events = app->events();
  const auto held = platform::make_system_desktop()->clipboard_text();
  flushed.clipboard = held ? *held : "(" + held.error() + ")";
  flushed.buffer_empty = buffer.get().empty();
  return flushed;
}

std::string note(const std::string& text) { return "debug-log " + Json(text).dump(); }

// A clipboard manager is running once it asks a new owner of the clipboard
// for its text. The clipboard changes hands again every half second: some
// managers ask only when it does.
bool copies_the_clipboard(std::chrono::milliseconds timeout) {
  Display* owner = XOpenDisplay(nullptr);
  if (!owner) return false;
  const ::Window window = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 1, 1, 0, 0, 0);
  auto owned_at = std::chrono::steady_clock::time_point{};
  const bool asked = eventually(
      [&] {
        if (std::chrono::steady_clock::now() - owned_at > 500ms) {
          XSetSelectionOwner(owner, XInternAtom(owner, "CLIPBOARD", False), window, CurrentTime);
          XSync(owner, False);
          owned_at = std::chrono::steady_clock::now();
        }
        XEvent event;
        while (XPending(owner) > 0) {
          XNextEvent(owner, &event);
          if (event.type != SelectionRequest) continue;
          // Refused at once: a toolkit waits long for an owner that never answers.
          XSelectionEvent refusal{};
          refusal.type = SelectionNotify;
          refusal.requestor = event.xselectionrequest.requestor;
          refusal.selection = event.xselectionrequest.selection;
          refusal.target = event.xselectionrequest.target;
          refusal.property = None;
          refusal.time = event.xselectionrequest.time;
          XSendEvent(owner, refusal.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&refusal));
          XSync(owner, False);
          return true;
        }
        pollfd fd{ConnectionNumber(owner), POLLIN, 0};
        poll(&fd, 1, 20);
        return false;
      },
      timeout);
  XCloseDisplay(owner);
  return asked;
}

// --- not taken: xterm, alone or beside a clipboard manager that copies the
// clipboard by itself (parcellite every half second, diodon on each change)

class X11PasteNotTaken : public ::testing::TestWithParam<std::string> {};

TEST_P(X11PasteNotTaken, XtermGetsCtrlVAsAByteSoTheFlushFailsAndTheTextStaysOnTheClipboard) {
  const std::string manager_name = GetParam();
  const fs::path home = fresh_home("paste-xterm-" + manager_name);
  std::optional<DesktopProgram> manager;
  if (manager_name == "parcellite") manager.emplace(std::vector<std::string>{"parcellite", "-n"}, home);
  if (manager_name == "diodon") manager.emplace(std::vector<std::string>{"diodon"}, home);
  if (manager) {
    ASSERT_TRUE(copies_the_clipboard(20s)) << manager_name << " never asked for the clipboard";
  }

  DesktopProgram terminal({"xterm", "-e", "cat"}, home);
  ASSERT_TRUE(terminal.in_front(20s)) << "xterm never came to the front";
  ASSERT_TRUE(eventually(focused_control, 10s));

  const std::string text = "dictated into xterm ✓";
  const auto flushed = flush_into_the_window_in_front(text);
  EXPECT_EQ(flushed.err, "Flush paste failed: " + NOT_TAKEN + "\n");
  EXPECT_EQ(flushed.out, "");
  EXPECT_EQ(flushed.events, (std::vector<std::string>{note("Flush: Pasting buffered text: '" + text + "'"),
                                                      note("Flush: Paste failed: " + NOT_TAKEN)}));
  EXPECT_EQ(flushed.clipboard, text) << "the user's own paste key can still land it";
  EXPECT_TRUE(flushed.buffer_empty) << "no retry";
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Managers, X11PasteNotTaken, ::testing::Values("none", "parcellite", "diodon"),
                         [](const auto& info) { return info.param; });

// --- taken

void expect_taken(const Flushed& flushed) {
  EXPECT_EQ(flushed.out, "Buffer flushed to focused input.\n");
  EXPECT_EQ(flushed.err, "");
  EXPECT_EQ(flushed.events.size(), 1u);
  EXPECT_EQ(flushed.clipboard, USER_TEXT) << "the user's text is put back";
}

// The entry asks through its window's own connection, or through a second
// connection of its process, as LibreOffice does on its own X11 back end.
class X11PasteTakenByEntry : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(X11PasteTakenByEntry, AGtk3EntryAsksForTheTextAndGetsItOnce) {
  testing::EntryWindow entry(GetParam());
  ASSERT_TRUE(entry.ok());
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(entry.window)).c_str()), 0);
  ASSERT_TRUE(eventually(focused_control, 10s));

  const std::string text = "dictated into GTK ✓";
  expect_taken(flush_into_the_window_in_front(text));
  EXPECT_EQ(entry.wait_for_text(text, 5s), text);
  EXPECT_FALSE(entry.read_line_starting("text ", 500ms)) << "pasted a second time";
}

INSTANTIATE_TEST_SUITE_P(Connections, X11PasteTakenByEntry,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--paste-through-second-connection"}),
                         [](const auto& info) { return info.param.empty() ? "OwnConnection" : "SecondConnection"; });

TEST(X11PasteTaken, FeatherPadAsksForTheText) {
  const fs::path home = fresh_home("paste-featherpad");
  const fs::path file = home / "notes.txt";
  std::ofstream(file).close();
  DesktopProgram editor({"featherpad", file.string()}, home);
  ASSERT_TRUE(editor.in_front(20s)) << "FeatherPad never came to the front";
  ASSERT_TRUE(eventually(focused_control, 10s));

  const std::string text = "dictated into FeatherPad ✓";
  expect_taken(flush_into_the_window_in_front(text));
  ASSERT_EQ(std::system("xdotool key ctrl+s"), 0);
  EXPECT_TRUE(eventually([&] { return saved_text(file) == text; }, 5s)) << "the file holds: " << saved_text(file);
  fs::remove_all(home);
}

// Wine serves the clipboard of every Windows program from its desktop process
// (explorer.exe /desktop), another process of the same loader: it asks for the
// text, Notepad's own client never does. The prefix is made in the test's
// folder on the first start; at the end its server ends every Wine process,
// and the folder is removed once the server has saved it and gone.
struct WinePrefix {
  explicit WinePrefix(const fs::path& folder)
      : env("WINEPREFIX='" + folder.string() + "' WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ") {}
  ~WinePrefix() { (void)!std::system((env + "wineserver -k; " + env + "wineserver -w").c_str()); }
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;
  std::string env;
};

TEST(X11PasteTaken, NotepadUnderWineTakesItThroughWinesDesktopProcess) {
  const fs::path home = fresh_home("paste-notepad");
  const fs::path file = home / "notes.txt";
  std::ofstream(file) << "\xEF\xBB\xBF";  // UTF-8, so that Notepad saves the text as it is
  std::string windows_path = "Z:" + file.string();
  std::ranges::replace(windows_path, '/', '\\');
  {
    WinePrefix wine(home / "wine");
    // Wine's helper processes inherit the standard streams and outlive the
    // launcher: none of them may hold the test's output open.
    DesktopProgram notepad({"sh", "-c", wine.env + "exec wine notepad \"$0\" >/dev/null 2>&1 </dev/null", windows_path},
                           home);
    std::string window;
    ASSERT_TRUE(eventually(
        [&] {
          window = testing::command_output("xdotool search --name '^notes.txt - Notepad$'");
          return !window.empty();
        },
        120s))
        << "Notepad never showed its window";
    ASSERT_EQ(std::system(("xdotool windowactivate --sync " + window).c_str()), 0);
    ASSERT_TRUE(eventually(focused_control, 10s));

    const std::string text = "dictated into Notepad ✓";
    expect_taken(flush_into_the_window_in_front(text));
    ASSERT_EQ(std::system("xdotool key ctrl+s"), 0);
    EXPECT_TRUE(eventually([&] { return saved_text(file) == "\xEF\xBB\xBF" + text; }, 10s))
        << "the file holds: " << saved_text(file);
  }
  fs::remove_all(home);
}

// --- what the check counts, without keys: a request of another client is
// not the focused window's, and a clipboard that another program took
// meanwhile cannot tell.
TEST(X11PasteCheck, OnlyTheFocusedClientsRequestCountsAndALostClipboardCannotTell) {
  testing::EntryWindow entry;
  ASSERT_TRUE(entry.ok());
  ASSERT_EQ(std::system(("xdotool windowactivate --sync " + std::to_string(entry.window)).c_str()), 0);
  auto desktop = platform::desktop();

  ASSERT_TRUE(desktop->set_clipboard_text("served"));
  desktop->watch_paste();
  EXPECT_EQ(platform::make_system_desktop()->clipboard_text(), "served");  // another client's copy
  EXPECT_EQ(desktop->paste_taken(), false);

  ASSERT_TRUE(desktop->set_clipboard_text("served"));
  desktop->watch_paste();
  entry.send("clip", "another program's text");
  ASSERT_TRUE(entry.read_line_starting("clip-set", 5s));
  EXPECT_EQ(desktop->paste_taken(), std::nullopt);
}

}  // namespace
}  // namespace murmel
