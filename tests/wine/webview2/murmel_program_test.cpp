// murmel.exe as a user meets it, under Wine: without a WebView2 runtime it
// says so in a message box and ends; with the stand-in runtime it makes its
// two windows, runs its start-up, hides "main" on close, answers a second
// start, and ends from its tray menu or with the session (also while its
// models load), cleaning up and taking its tray icon away. A second start
// that the first instance does not acknowledge says so and fails.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/single_instance.h"
#include "standin.h"
#include "support/child_process.h"

using murmel::wine_test::ChildProcess;
namespace fs = std::filesystem;

namespace {

// The program's own window classes and tray message, as the framework sets them up.
constexpr const wchar_t* WINDOW_CLASS = L"WebViewFrameworkWindow";
constexpr const wchar_t* TRAY_WINDOW_CLASS = L"WebViewFrameworkTray";
constexpr UINT TRAY_CALLBACK = WM_APP + 1;
constexpr const char* APP_ID = "com.murmel.app";
constexpr const char* NO_RUNTIME =
    "error while building the application: The WebView2 Runtime is not installed. Install it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start the program again.";

std::wstring program() {
  std::wstring path = L"Z:";
  char dir[1024] = {};
  GetEnvironmentVariableA("MURMEL_BUILD_DIR", dir, sizeof dir);
  for (const char* p = dir; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return L"\"" + path + L"\\murmel.exe\"";
}

// A top-level window of `process` with `cls` (and `title`, unless null).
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

bool has_line(ChildProcess& child, const std::string& line) {
  for (const auto& l : child.lines())
    if (l == line) return true;
  return false;
}

bool wait_for_line(ChildProcess& child, const std::string& line) {
  return eventually([&] { return has_line(child, line); });
}

std::string narrow(const std::wstring& text) {
  std::string out(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), int(out.size()), nullptr, nullptr);
  out.pop_back();
  return out;
}

// The message box `process` shows: its text, once it has been closed.
std::string close_message_box(DWORD process) {
  HWND box = nullptr;
  if (!eventually([&] { return (box = window_of(process, L"#32770", nullptr)) && IsWindowVisible(box); }))
    return "(no message box)";
  wchar_t text[2048] = {};
  SendMessageTimeoutW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                      nullptr);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return narrow(text);
}

// Whether the notification area still holds the icon of the tray window.
bool tray_icon_shown(HWND tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Chooses "Quit", the second item of the tray's menu.
bool quit_from_tray(HWND tray, DWORD process) {
  PostMessageW(tray, TRAY_CALLBACK, 1, WM_RBUTTONUP);
  HWND menu = nullptr;
  if (!eventually([&] { return (menu = window_of(process, L"#32768", nullptr)) && IsWindowVisible(menu); }))
    return false;
  for (WORD key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(menu, WM_KEYDOWN, key, 0);
  return true;
}

// Log-off or shut-down, as the system asks; whether the program agreed.
bool end_session(HWND main) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer) &&
         answer == TRUE && SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_BLOCK, 10000, &answer);
}

void set_env(const wchar_t* name, const std::wstring& value) {
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

fs::path app_data_dir() {
  PWSTR roaming = nullptr;
  SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
  fs::path dir = fs::path(roaming) / APP_ID;
  CoTaskMemFree(roaming);
  return dir;
}

std::string json_string(const fs::path& path) {
  std::string out = "\"";
  for (char c : narrow(path.native())) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out + "\"";
}

// The program's settings point its data folder into the test's scratch
// folder; the settings found before come back afterwards.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
    fs::create_directories(app_data_dir());
    std::ifstream old(settings_);
    if (old) {
      std::stringstream text;
      text << old.rdbuf();
      saved_ = text.str();
    }
    old.close();
    std::ofstream(settings_) << "{\"data_path\": " << json_string(data_) << "}";
  }
  void TearDown() override {
    set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"");
    if (saved_) std::ofstream(settings_) << *saved_;
    else fs::remove(settings_);
  }
  void use_standin() {
    set_env(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", standin::install(scratch_.root(), "120.0.2210.91").native());
  }
  // Waits for the end of start-up; the main window.
  HWND started(ChildProcess& murmel) {
    EXPECT_TRUE(wait_for_line(murmel, "Applied WS_EX_NOACTIVATE to overlay window"));
    HWND main = nullptr;
    EXPECT_TRUE(eventually([&] {
      main = window_of(murmel.id(), WINDOW_CLASS, L"Speak Murmel");
      return main && IsWindowVisible(main);
    })) << "main is shown after start-up";
    return main;
  }
  // A playback cache as a playback leaves it.
  fs::path make_playback_cache() {
    const fs::path cache = data_ / "playback_cache";
    fs::create_directories(cache);
    std::ofstream(cache / "deciphered.wav") << "RIFF";
    return cache;
  }

  standin::Scratch scratch_{L"murmel-program"};
  fs::path data_ = scratch_.root() / "data";
  fs::path settings_ = app_data_dir() / "settings.json";
  std::optional<std::string> saved_;
};

}  // namespace

TEST_F(Program, WithoutARuntimeItSaysWhereToGetOneAndEnds) {
  ChildProcess murmel(program(), true);
  ASSERT_TRUE(murmel.started()) << murmel.start_error();
  EXPECT_EQ(close_message_box(murmel.id()), NO_RUNTIME);
  EXPECT_EQ(murmel.wait(30000), 1) << "ends, and does not hang";
  const std::vector<std::string> lines = murmel.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), NO_RUNTIME) << "the same text on standard error";
}

TEST_F(Program, StartsWithItsWindowsAndLivesUntilQuitFromTheTray) {
  use_standin();
  ChildProcess murmel(program());
  ASSERT_TRUE(murmel.started()) << murmel.start_error();
  HWND main = started(murmel);
  ASSERT_TRUE(main);
  HWND overlay = window_of(murmel.id(), WINDOW_CLASS, L"overlay");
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
    ASSERT_TRUE(second.started()) << second.start_error();
    EXPECT_EQ(second.wait(30000), 0);
  }
  EXPECT_TRUE(wait_for_line(murmel, "Single instance triggered"));
  EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE; }));

  // The tray menu's second item quits: the clean-up runs, the icon goes.
  HWND tray = window_of(murmel.id(), TRAY_WINDOW_CLASS, nullptr);
  ASSERT_TRUE(tray);
  ASSERT_TRUE(tray_icon_shown(tray));
  const fs::path cache = make_playback_cache();
  ASSERT_TRUE(quit_from_tray(tray, murmel.id()));
  EXPECT_EQ(murmel.wait(30000), 0);
  EXPECT_TRUE(has_line(murmel, "Quit menu item clicked"));
  EXPECT_TRUE(has_line(murmel, "App exiting, cleaning up..."));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_FALSE(tray_icon_shown(tray)) << "no dead icon in the notification area";
}

// Log-off or shut-down: the program agrees, and has cleaned up (playback
// cache, tray icon) by the time it answers the end of the session.
TEST_F(Program, TheSessionsEndIsAnExitRequest) {
  use_standin();
  ChildProcess murmel(program());
  ASSERT_TRUE(murmel.started()) << murmel.start_error();
  HWND main = started(murmel);
  ASSERT_TRUE(main);
  HWND tray = window_of(murmel.id(), TRAY_WINDOW_CLASS, nullptr);
  ASSERT_TRUE(tray);
  const fs::path cache = make_playback_cache();

  ASSERT_TRUE(end_session(main));
  EXPECT_FALSE(fs::exists(cache)) << "gone before the session's end was answered";
  EXPECT_FALSE(tray_icon_shown(tray));
  EXPECT_EQ(murmel.wait(30000), 0);
  EXPECT_TRUE(has_line(murmel, "App exiting, cleaning up..."));
}

// The tray's "quit" and the session's end while the start-up load of a model
// folder runs: the clean-up, then exit 0, whatever the loading thread is
// doing inside the speech toolkit.
TEST_F(Program, EndsWithZeroWhileTheModelsLoad) {
  use_standin();
  char fixtures[1024] = {};
  GetEnvironmentVariableA("MURMEL_FIXTURES", fixtures, sizeof fixtures);
  std::ofstream(settings_) << "{\"model_path\": " << json_string(fs::path("Z:" + std::string(fixtures)) / "models")
                           << ", \"data_path\": " << json_string(data_) << "}";
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    ChildProcess murmel(program());
    ASSERT_TRUE(murmel.started()) << murmel.start_error();
    HWND main = started(murmel);
    ASSERT_TRUE(main);
    const fs::path cache = make_playback_cache();
    if (run % 2 == 0) {
      HWND tray = window_of(murmel.id(), TRAY_WINDOW_CLASS, nullptr);
      ASSERT_TRUE(tray && quit_from_tray(tray, murmel.id()));
    } else {
      ASSERT_TRUE(end_session(main));
    }
    EXPECT_EQ(murmel.wait(30000), 0);
    EXPECT_TRUE(has_line(murmel, "App exiting, cleaning up..."));
    EXPECT_FALSE(fs::exists(cache));
  }
}

TEST_F(Program, ASecondStartThatIsNotAcknowledgedSaysSoAndFails) {
  // A first instance that takes the hand-over and goes away without an answer.
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  auto names = murmel::platform::win32::instance_names(APP_ID, session);
  ASSERT_TRUE(names) << names.error();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names->mutex.c_str());
  HANDLE pipe = CreateNamedPipeW(names->pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                 nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread first([pipe] {
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0 && buffer[got - 1] != '\n') {
    }
    DisconnectNamedPipe(pipe);
  });

  ChildProcess second(program(), true);
  ASSERT_TRUE(second.started()) << second.start_error();
  const std::string text = "error while building the application: single instance: the first instance did not take the hand-over";
  EXPECT_EQ(close_message_box(second.id()), text);
  EXPECT_EQ(second.wait(30000), 1);
  const std::vector<std::string> lines = second.lines();
  EXPECT_TRUE(!lines.empty() && lines.back() == text);
  first.join();
  CloseHandle(pipe);
  CloseHandle(mutex);
}
