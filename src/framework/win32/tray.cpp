// The tray icon on Windows: a notification-area icon (Shell_NotifyIconW) owned
// by a hidden window of its own, which gets the icon's mouse messages. Clicks
// are reported with their button and whether it went down or up; the menu
// opens when the right button comes up. The icon is added again when the
// taskbar is made anew (Explorer restarted).
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <utility>

#include "framework/tray.h"
#include "framework/win32/com.h"
#include "framework/win32/icon.h"
#include "framework/win32/tray_icon.h"
#include "lib/guard.h"

namespace murmel {

namespace {

constexpr const wchar_t* TRAY_WINDOW_CLASS = L"WebViewFrameworkTray";
constexpr UINT TRAY_CALLBACK = WM_APP + 1;
constexpr UINT FIRST_ITEM_ID = 1;

struct Tray {
  TrayConfig config;
  HWND window = nullptr;
  HICON icon = nullptr;
  HMENU menu = nullptr;
  UINT taskbar_created = 0;
};

NOTIFYICONDATAW icon_data(const Tray& tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window;
  data.uID = 1;
  data.uFlags = NIF_MESSAGE | NIF_ICON;
  data.uCallbackMessage = TRAY_CALLBACK;
  data.hIcon = tray.icon;
  return data;
}

bool add_icon(const Tray& tray) {
  NOTIFYICONDATAW data = icon_data(tray);
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

void report(Tray& tray, MouseButton button, ButtonState state) {
  if (tray.config.on_icon_event) tray.config.on_icon_event(TrayClick{button, state});
}

// The menu as the system expects it for the notification area: the owner in
// the foreground while it shows, and a message after it so that it closes
// when the user clicks elsewhere.
void pop_up_menu(Tray& tray) {
  POINT at{};
  GetCursorPos(&at);
  SetForegroundWindow(tray.window);
  const UINT chosen = UINT(TrackPopupMenu(tray.menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0,
                                          tray.window, nullptr));
  PostMessageW(tray.window, WM_NULL, 0, 0);
  if (chosen >= FIRST_ITEM_ID && chosen - FIRST_ITEM_ID < tray.config.menu.size() && tray.config.on_menu_event)
    tray.config.on_menu_event(tray.config.menu[chosen - FIRST_ITEM_ID].id);
}

void on_icon_message(Tray& tray, UINT mouse) {
  switch (mouse) {
    case WM_LBUTTONDOWN: report(tray, MouseButton::Left, ButtonState::Down); break;
    case WM_LBUTTONUP: report(tray, MouseButton::Left, ButtonState::Up); break;
    case WM_MBUTTONDOWN: report(tray, MouseButton::Middle, ButtonState::Down); break;
    case WM_MBUTTONUP: report(tray, MouseButton::Middle, ButtonState::Up); break;
    case WM_RBUTTONDOWN: report(tray, MouseButton::Right, ButtonState::Down); break;
    case WM_RBUTTONUP:
      report(tray, MouseButton::Right, ButtonState::Up);
      pop_up_menu(tray);
      break;
    default: break;
  }
}

LRESULT tray_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray && message == TRAY_CALLBACK) {
    // Without a version set, the mouse message is the whole of lParam.
    on_icon_message(*tray, UINT(l));
    return 0;
  }
  if (tray && tray->taskbar_created && message == tray->taskbar_created) {
    add_icon(*tray);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK guarded_tray_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return guarded("tray", LRESULT(0), [&] { return tray_proc(window, message, w, l); });
}

// The tray that build_tray made, until it is withdrawn.
Tray*& live_tray() {
  static Tray* tray = nullptr;
  return tray;
}

void discard(Tray& tray) {
  if (tray.window) DestroyWindow(tray.window);
  DestroyMenu(tray.menu);
  DestroyIcon(tray.icon);
}

}  // namespace

Status build_tray(TrayConfig config) {
  if (config.icon.rgba.size() != std::size_t(config.icon.width) * config.icon.height * 4)
    return fail("the tray icon has no image");
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = guarded_tray_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = TRAY_WINDOW_CLASS;
    return RegisterClassExW(&cls) != 0;
  }();
  if (!registered) return fail("tray: " + win32::hresult_text(HRESULT_FROM_WIN32(GetLastError())));

  // The tray lives until the program ends (withdraw_tray).
  auto tray = std::make_unique<Tray>();
  tray->config = std::move(config);
  tray->icon = win32::make_icon(tray->config.icon);
  if (!tray->icon) return fail("the tray icon has no image");
  tray->menu = CreatePopupMenu();
  for (std::size_t i = 0; i < tray->config.menu.size(); ++i)
    AppendMenuW(tray->menu, MF_STRING, FIRST_ITEM_ID + i, win32::widen(tray->config.menu[i].text).c_str());
  // A top-level window that is never shown: a message-only one would not get
  // the taskbar's broadcast.
  tray->window = CreateWindowExW(0, TRAY_WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
  if (!tray->window) {
    const HRESULT why = HRESULT_FROM_WIN32(GetLastError());
    discard(*tray);
    return fail("tray: " + win32::hresult_text(why));
  }
  tray->taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  if (!add_icon(*tray)) {
    discard(*tray);
    return fail("tray: the notification area refused the icon");
  }
  // Its messages are handled from here on (none is dispatched before the loop runs).
  HWND window = tray->window;
  live_tray() = tray.get();
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tray.release()));
  static const bool withdrawn_at_exit = std::atexit(win32::withdraw_tray) == 0;
  (void)withdrawn_at_exit;
  return {};
}

void win32::withdraw_tray() {
  Tray* tray = std::exchange(live_tray(), nullptr);
  if (!tray) return;
  NOTIFYICONDATAW data = icon_data(*tray);
  Shell_NotifyIconW(NIM_DELETE, &data);
  SetWindowLongPtrW(tray->window, GWLP_USERDATA, 0);
  discard(*tray);
  delete tray;
}

}  // namespace murmel
