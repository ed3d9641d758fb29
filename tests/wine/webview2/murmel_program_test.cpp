// murmel.exe as a user meets it, under Wine: without a WebView2 runtime it
// says so and ends; with the stand-in runtime it makes its two windows, runs
// its start-up, hides "main" on close, answers a second start, and quits from
// its tray menu.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin.h"
#include "support/child_process.h"

using murmel::wine_test::ChildProcess;

namespace {

// The program's own window classes and tray message, as the framework sets them up.
constexpr const wchar_t* WINDOW_CLASS = L"WebViewFrameworkWindow";
constexpr const wchar_t* TRAY_WINDOW_CLASS = L"WebViewFrameworkTray";
constexpr UINT TRAY_CALLBACK = WM_APP + 1;

std::wstring program() {
  std::wstring path = L"Z:";
  char dir[1024] = {};
  GetEnvironmentVariableA("MURMEL_BUILD_DIR", dir, sizeof dir);
  for (const char* p = dir; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return L"\"" + path + L"\\murmel.exe\"";
}

// The child's output lines as they come, read on a thread of their own.
class Output {
 public:
  explicit Output(ChildProcess& child)
      : reader_([this, &child] {
          for (std::string line; !(line = child.read_line()).empty() || child.wait(0) == -1;) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
          }
        }) {}
  ~Output() { reader_.detach(); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool wait_for(const std::string& line, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
      for (const auto& l : lines())
        if (l == line) return true;
      Sleep(50);
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread reader_;
};

// The top-level windows of `process` with `cls`, by title.
HWND window_of(DWORD process, const wchar_t* cls, const wchar_t* title) {
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, cls, title));) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == process) return w;
  }
  return nullptr;
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i, Sleep(50))
    if (done()) return true;
  return false;
}

void set_env(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override { set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""); }
  void TearDown() override { set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""); }
  standin::Scratch scratch_{L"murmel-program"};
};

}  // namespace

TEST_F(Program, WithoutARuntimeItSaysWhereToGetOneAndEnds) {
  ChildProcess murmel(program(), true);
  ASSERT_TRUE(murmel.started());
  Output output(murmel);
  EXPECT_EQ(murmel.wait(30000), 1) << "ends, and does not hang";
  Sleep(100);
  const std::vector<std::string> lines = output.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "error while building the application: The WebView2 Runtime is not installed. Install it from "
            "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again.");
}

TEST_F(Program, StartsWithItsWindowsAndLivesUntilQuitFromTheTray) {
  set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", standin::install(scratch_.root(), "120.0.2210.91").native());
  ChildProcess murmel(program());
  ASSERT_TRUE(murmel.started());
  Output output(murmel);
  ASSERT_TRUE(output.wait_for("Applied WS_EX_NOACTIVATE to overlay window"));

  HWND main = nullptr, overlay = nullptr;
  ASSERT_TRUE(eventually([&] {
    main = window_of(murmel.id(), WINDOW_CLASS, L"Speak Murmel");
    return main && IsWindowVisible(main);
  })) << "main is shown after start-up";
  overlay = window_of(murmel.id(), WINDOW_CLASS, L"overlay");
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(IsWindowVisible(overlay)) << "only its page shows the overlay";
  EXPECT_TRUE(GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_NOACTIVATE);

  // Closing main hides it; the program goes on.
  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([&] { return !IsWindowVisible(main); }));
  EXPECT_TRUE(IsWindow(main)) << "hidden, not destroyed";
  EXPECT_EQ(murmel.wait(0), -1);

  // A second start hands over to the first and ends; the first shows main.
  {
    ChildProcess second(program());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.wait(30000), 0);
  }
  EXPECT_TRUE(output.wait_for("Single instance triggered"));
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE; }));

  // The tray menu's second item quits.
  HWND tray = window_of(murmel.id(), TRAY_WINDOW_CLASS, nullptr);
  ASSERT_TRUE(tray);
  PostMessageW(tray, TRAY_CALLBACK, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(eventually([&] { return (menu = window_of(murmel.id(), L"#32768", nullptr)) && IsWindowVisible(menu); }));
  for (WORD key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
  EXPECT_EQ(murmel.wait(30000), 0);
  EXPECT_TRUE(output.wait_for("Quit menu item clicked", 1));
  EXPECT_TRUE(output.wait_for("App exiting, cleaning up...", 1));
}
