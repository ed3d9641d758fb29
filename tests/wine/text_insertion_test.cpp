// The clipboard and the paste on Win32, under Wine: Unicode text through
// CF_UNICODETEXT, the texts for a clipboard that is empty or held by another
// program, and a paste that brings the remembered window of another process
// back to the front and puts the old clipboard text back.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "output/text_insertion.h"
#include "platform/desktop.h"
#include "support/child_process.h"
#include "support/win32_input.h"

using namespace murmel;
using namespace std::chrono_literals;
using platform::desktop;
using wine_test::ChildProcess;
using wine_test::fixture_program;
using wine_test::pump_until;
using wine_test::READY_LIMIT;

namespace {

platform::WindowHandle handle_of(HWND window) {
  return static_cast<platform::WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

}  // namespace

TEST(WindowsClipboard, UnicodeTextRoundTrips) {
  const std::string text = "Grüße, 世界 \xF0\x9F\x8E\xA4 line\r\nnext";
  ASSERT_TRUE(desktop()->set_clipboard_text(text));
  auto back = desktop()->clipboard_text();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, text);
}

TEST(WindowsClipboard, EmptyClipboardGivesTheEmptyText) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  auto text = desktop()->clipboard_text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), platform::CLIPBOARD_EMPTY_TEXT);
}

namespace {

// A clipboard viewer of this thread is told of the change while the writer
// still holds the clipboard, and notes who owns it then.
DWORD owner_thread_seen = 0;
HWND next_viewer = nullptr;

LRESULT CALLBACK viewer(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DRAWCLIPBOARD) {
    owner_thread_seen = GetWindowThreadProcessId(GetClipboardOwner(), nullptr);
    if (next_viewer) SendMessageW(next_viewer, message, w, l);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

TEST(WindowsClipboard, TextIsSetByAWindowOfTheWritingThreadThatGoesAfterwards) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = viewer;
  wc.lpszClassName = L"MurmelClipboardViewer";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  next_viewer = SetClipboardViewer(window);
  owner_thread_seen = 0;
  const auto set = desktop()->set_clipboard_text("owned");
  ChangeClipboardChain(window, next_viewer);
  DestroyWindow(window);
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(owner_thread_seen, GetCurrentThreadId()) << "the clipboard had an owner of this thread";
  EXPECT_FALSE(IsWindow(GetClipboardOwner())) << "no window is left behind";
  auto back = desktop()->clipboard_text();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, "owned") << "the text outlives its owner";
}

TEST(WindowsClipboard, HeldByAnotherProgramGivesTheHeldTextAfterRetrying) {
  ASSERT_TRUE(desktop()->set_clipboard_text("before"));
  ChildProcess holder(L"\"" + fixture_program() + L"\" hold-clipboard");
  ASSERT_TRUE(holder.started());
  ASSERT_EQ(holder.read_line(), "held");

  const auto start = std::chrono::steady_clock::now();
  auto read = desktop()->clipboard_text();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), platform::CLIPBOARD_OCCUPIED_TEXT);
  EXPECT_GE(waited, 25ms) << "six tries, 5 ms apart";
  auto set = desktop()->set_clipboard_text("while held");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), platform::CLIPBOARD_OCCUPIED_TEXT);

  holder.close_stdin();
  ASSERT_EQ(holder.wait(5000), 0);
  auto after = desktop()->clipboard_text();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, "before") << "the failed set changed nothing";
}

// Alt+S also reaches the editor in front and opens its Search menu. While the
// menu holds the keyboard, Ctrl+V would go to the menu: no input has the focus.
TEST(WindowsFocus, AMenuThatHoldsTheKeyboardMeansNoInputHasTheFocus) {
  ChildProcess editor(L"\"" + fixture_program() + L"\" edit-menu");
  ASSERT_TRUE(editor.started());
  HWND frame = nullptr;
  ASSERT_TRUE(
      pump_until([&] { return (frame = FindWindowW(L"MurmelWineEdit", nullptr)) != nullptr; }, READY_LIMIT));
  ASSERT_TRUE(pump_until(focused_control, READY_LIMIT)) << "the editor's Edit has the focus";

  // On busy cores an injected Alt+S is sometimes lost: press again every 3 s.
  const auto give_up = std::chrono::steady_clock::now() + READY_LIMIT;
  bool menu_open = false;
  while (!menu_open && std::chrono::steady_clock::now() < give_up) {
    wine_test::send_key(VK_LMENU, true);
    wine_test::tap_key('S');
    wine_test::send_key(VK_LMENU, false);
    menu_open = pump_until([] { return !focused_control(); }, 3s);
  }
  EXPECT_TRUE(menu_open) << "the Search menu holds the keyboard";

  // The first Escape closes the menu, the second leaves the menu bar.
  wine_test::tap_key(VK_ESCAPE);
  wine_test::tap_key(VK_ESCAPE);
  EXPECT_TRUE(pump_until(focused_control, READY_LIMIT)) << "the Edit has the keys again";
  PostMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(editor.wait(5000), 0);
}

// The editor of another process, started and in front with its Edit focused.
class WindowsPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(editor_.started());
    ASSERT_TRUE(
      pump_until([&] { return (frame_ = FindWindowW(L"MurmelWineEdit", nullptr)) != nullptr; }, READY_LIMIT));
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == frame_; }, READY_LIMIT));
    ASSERT_TRUE(pump_until(focused_control, READY_LIMIT)) << "another process's window with a focused Edit is in front";
    **LAST_EXTERNAL_WINDOW.lock() = handle_of(frame_);
  }
  void TearDown() override {
    PostMessageW(frame_, WM_CLOSE, 0, 0);
    EXPECT_EQ(editor_.wait(5000), 0);
  }

  ChildProcess editor_{L"\"" + fixture_program() + L"\" edit"};
  HWND frame_ = nullptr;
};

TEST_F(WindowsPaste, BringsTheRememberedWindowBackToTheFront) {
  HWND own = CreateWindowExW(0, L"STATIC", L"own", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 300, 200, 100, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(own);
  ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == own; }, READY_LIMIT));
  EXPECT_FALSE(focused_control()) << "a window of this program never counts";

  ASSERT_TRUE(desktop()->set_clipboard_text("vorher – alt"));
  ASSERT_TRUE(paste_text("x"));
  // Through AttachThreadInput and SetForegroundWindow.
  EXPECT_EQ(GetForegroundWindow(), frame_);
  HWND edit = GetWindow(frame_, GW_CHILD);
  wchar_t typed[64] = {};
  pump_until([&] { return SendMessageW(edit, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(typed)) > 0; }, READY_LIMIT);
  EXPECT_STREQ(typed, L"x") << "the pasted text is in the Edit control";
  auto clipboard = desktop()->clipboard_text();
  ASSERT_TRUE(clipboard) << clipboard.error();
  EXPECT_EQ(*clipboard, "vorher – alt") << "the old text is put back";
  DestroyWindow(own);
}
