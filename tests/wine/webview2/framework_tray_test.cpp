// The framework's tray icon on Windows: the icon in the notification area,
// the mouse messages it gets reported as clicks, and its menu.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/tray.h"
#include "standin.h"

using namespace murmel;
using standin::pump_until;

namespace {

// The icon's own window and message, as the tray sets them up.
constexpr const wchar_t* TRAY_WINDOW_CLASS = L"WebViewFrameworkTray";
constexpr UINT TRAY_CALLBACK = WM_APP + 1;

// 16 * 16 pixels of four bytes make 1024 bytes. The buffer is static, so it outlives this call
// whether Icon copies the bytes or refers to them.
Icon square() {
  static const std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x80);
  return Icon{pixels, 16, 16};
}

// std::get throws if the event is neither TrayEnter nor TrayClick, and a button other than Left or
// Right reads as "middle".
std::string text_of(const TrayIconEvent& event) {
  if (std::holds_alternative<TrayEnter>(event)) return "enter";
  const auto& click = std::get<TrayClick>(event);
  const char* button = click.button == MouseButton::Left ? "left" : click.button == MouseButton::Right ? "right" : "middle";
  return std::string(button) + (click.state == ButtonState::Down ? " down" : " up");
}

// Presses keys in the tray's menu once it shows (it runs its own loop on
// the main thread until it closes).
std::thread answer_menu(std::vector<WORD> keys) {
  return std::thread([keys] {
    HWND menu = nullptr;
    // Looks up to 500 times, 10 ms apart, for a visible window of the system's menu class: about
    // five seconds. After that the thread ends without pressing a key, so the join() in the test
    // returns either way.
    for (int i = 0; i < 500 && !menu; ++i) {
      menu = FindWindowW(L"#32768", nullptr);
      if (!menu || !IsWindowVisible(menu)) menu = nullptr, Sleep(10);
    }
    if (!menu) return;
    for (WORD key : keys) {
      PostMessageW(menu, WM_KEYDOWN, key, 0);
      // Bits 30 and 31 are set, as in a real key release: the key was down before and is now going
      // up.
      PostMessageW(menu, WM_KEYUP, key, 0xC0000000);
    }
  });
}

class Tray : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TrayConfig config;
    config.menu = {{"show", "Show Main Window"}, {"quit", "Quit"}};
    config.icon = square();
    config.on_menu_event = [](const std::string& id) { chosen().push_back(id); };
    config.on_icon_event = [](const TrayIconEvent& event) { events().push_back(text_of(event)); };
    const Status built = build_tray(std::move(config));
    // A failed ASSERT leaves this function at once, so window() stays null and SetUp then fails
    // the tests one by one.
    ASSERT_TRUE(built) << built.error();
    window() = FindWindowW(TRAY_WINDOW_CLASS, nullptr);
  }
  void SetUp() override {
    ASSERT_TRUE(window()) << "the tray has no window";
    events().clear();
    chosen().clear();
  }
  static std::vector<std::string>& events() {
    static std::vector<std::string> e;
    return e;
  }
  static std::vector<std::string>& chosen() {
    static std::vector<std::string> c;
    return c;
  }
  static HWND& window() {
    static HWND w = nullptr;
    return w;
  }
  // The notification area gets the icon's mouse message.
  static void mouse(UINT message) { PostMessageW(window(), TRAY_CALLBACK, 1, message); }
};

}  // namespace

TEST_F(Tray, IconIsInTheNotificationArea) {
  // Only an icon the notification area holds can be changed.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window();
  data.uID = 1;
  data.uFlags = NIF_TIP;
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
  data.uID = 2;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "the check itself tells icons apart";
}

TEST_F(Tray, MouseMessagesBecomeClicksWithButtonAndState) {
  // Seven messages go in and five events are expected: the move and the double click give none.
  // WM_RBUTTONDOWN is posted last, so once its event is there, the two silent ones have already
  // been handled.
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEMOVE, WM_LBUTTONDBLCLK,
                       WM_RBUTTONDOWN})
    mouse(message);
  ASSERT_TRUE(pump_until([] { return events().size() >= 5; }));
  EXPECT_EQ(events(), (std::vector<std::string>{"left down", "left up", "middle down", "middle up", "right down"}));
  EXPECT_TRUE(chosen().empty());
}

TEST_F(Tray, RightButtonUpOpensTheMenuAndReportsTheChoice) {
  struct Row {
    const char* why;
    std::vector<WORD> keys;
    std::vector<std::string> chosen;
  };
  // The menu opens with nothing highlighted, so the first VK_DOWN lands on "show" and the second
  // on "quit".
  const Row rows[] = {
      {"the second item", {VK_DOWN, VK_DOWN, VK_RETURN}, {"quit"}},
      {"the first item", {VK_DOWN, VK_RETURN}, {"show"}},
      {"closed without a choice", {VK_ESCAPE}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    events().clear();
    chosen().clear();
    // Has to start before the right button goes up: the menu's own loop then holds this thread
    // inside pump_until, and the helper presses the keys meanwhile.
    std::thread keys = answer_menu(row.keys);
    mouse(WM_RBUTTONUP);
    pump_until([] { return !events().empty() && FindWindowW(L"#32768", nullptr) == nullptr; });
    keys.join();
    // True at once for the Escape row, which expects no choice (0 >= 0).
    pump_until([&] { return chosen().size() >= row.chosen.size(); });
    EXPECT_EQ(events(), std::vector<std::string>{"right up"});
    EXPECT_EQ(chosen(), row.chosen);
  }
}

TEST(TrayErrors, AnIconWithoutPixelsIsRefused) {
  TrayConfig config;
  // Width and height are filled in, so the refusal rests on the empty pixel data.
  config.icon.width = config.icon.height = 16;
  const Status built = build_tray(std::move(config));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the tray icon has no image");
}
