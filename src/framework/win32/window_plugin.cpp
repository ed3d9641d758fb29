// "window" on Windows: the window module's commands the tables grant the
// pages. Each acts on the window named by `label`, or the calling page's
// window without one. Positions and sizes are physical pixels.
//
// | command                  | arguments       | result                                          |
// |--------------------------|-----------------|-------------------------------------------------|
// | show, hide               | {label?}        | null; shown without taking the focus            |
// | start_dragging           | {label?}        | null; the window follows the pointer            |
// | internal_toggle_maximize | {label?}        | null; maximizes or restores a resizable window  |
// | get_all_windows          | {}              | the labels                                      |
// | title                    | {label?}        | text                                            |
// | inner_position           | {label?}        | {x, y} of the content area on the screen        |
// | outer_position           | {label?}        | {x, y} of the frame                             |
// | inner_size, outer_size   | {label?}        | {width, height}                                 |
// | scale_factor             | {label?}        | the window's DPI / 96                           |
// | is_* (15 flags)          | {label?}        | boolean, read from the window's styles          |
// | theme                    | {label?}        | "light" or "dark" (the apps' colour setting)    |
// | current_monitor          | {label?}        | monitor holding most of the window, or null     |
// | primary_monitor          | {label?}        | monitor or null                                 |
// | available_monitors       | {label?}        | [monitor]                                       |
// | monitor_from_point       | {label?, x, y}  | monitor under the physical point, or null       |
// | cursor_position          | {label?}        | {x, y} of the pointer on the screen             |
//
// A monitor is {name, size, position, workArea: {position, size}, scaleFactor}.
#include <windows.h>

#include <cmath>

#include "framework/plugins/monitors.h"
#include "framework/win32/com.h"
#include "framework/win32/shell_plugins.h"

namespace murmel::win32 {

namespace {

PixelRect pixel_rect(const RECT& r) { return PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

PixelRect inner_rect(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  return PixelRect{origin.x, origin.y, client.right, client.bottom};
}

PixelRect outer_rect(HWND hwnd) {
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  return pixel_rect(frame);
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  MonitorInfo m;
  m.name = narrow(info.szDevice);
  m.bounds = pixel_rect(info.rcMonitor);
  m.work_area = pixel_rect(info.rcWork);
  // The monitor's DPI through a window on it would need one; the system's
  // DPI is what an unscaled monitor has.
  m.scale_factor = GetDpiForSystem() / 96.0;
  reinterpret_cast<std::vector<std::pair<HMONITOR, MonitorInfo>>*>(out)->emplace_back(monitor, std::move(m));
  return TRUE;
}

std::vector<std::pair<HMONITOR, MonitorInfo>> monitors_with_handles() {
  std::vector<std::pair<HMONITOR, MonitorInfo>> out;
  EnumDisplayMonitors(nullptr, nullptr, MURMEL_GUARDED_OR(add_monitor, TRUE), reinterpret_cast<LPARAM>(&out));
  return out;
}

std::vector<MonitorInfo> all_monitors() {
  std::vector<MonitorInfo> out;
  for (auto& [handle, info] : monitors_with_handles()) out.push_back(std::move(info));
  return out;
}

bool apps_use_dark_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
               L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return light == 0;
}

Result<Json> flag(const std::string& c, HWND hwnd) {
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  if (c == "is_always_on_top") return Json((ex & WS_EX_TOPMOST) != 0);
  if (c == "is_closable") {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    return Json(!menu || (GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) == 0);
  }
  if (c == "is_decorated") return Json((style & WS_CAPTION) == WS_CAPTION);
  if (c == "is_enabled") return Json(IsWindowEnabled(hwnd) != FALSE);
  if (c == "is_focused") return Json(GetForegroundWindow() == hwnd);
  if (c == "is_fullscreen") return Json(false);
  if (c == "is_maximizable") return Json((style & WS_MAXIMIZEBOX) != 0);
  if (c == "is_maximized") return Json(IsZoomed(hwnd) != FALSE);
  if (c == "is_minimizable") return Json((style & WS_MINIMIZEBOX) != 0);
  if (c == "is_minimized") return Json(IsIconic(hwnd) != FALSE);
  if (c == "is_resizable") return Json((style & WS_THICKFRAME) != 0);
  if (c == "is_visible") return Json(IsWindowVisible(hwnd) != FALSE);
  return fail("unknown window command " + c);
}

Result<Json> window_command(Win32App& app, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "get_all_windows") {
    Json out = Json::array();
    for (const auto& window : app.windows()) out.push_back(window->label());
    return out;
  }
  auto window = target_window(app, req);
  if (!window) return fail(window.error());
  HWND hwnd = (*window)->hwnd();
  if (c == "show" || c == "hide") {
    auto done = c == "show" ? (*window)->show() : (*window)->hide();
    if (!done) return fail(done.error());
    return Json(nullptr);
  }
  if (c == "start_dragging") {
    // The system's own move loop, as if the title bar were pressed where the pointer is.
    POINT at{};
    GetCursorPos(&at);
    ReleaseCapture();
    PostMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
    return Json(nullptr);
  }
  if (c == "internal_toggle_maximize") {
    if (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME) ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
    return Json(nullptr);
  }
  if (c == "title") {
    std::wstring title(std::size_t(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    title.resize(std::size_t(GetWindowTextW(hwnd, title.data(), int(title.size()))));
    return Json(narrow(title));
  }
  if (c == "scale_factor") return Json(GetDpiForWindow(hwnd) / 96.0);
  if (c == "theme") return Json(apps_use_dark_theme() ? "dark" : "light");
  if (c == "inner_position" || c == "outer_position") {
    const PixelRect r = c == "inner_position" ? inner_rect(hwnd) : outer_rect(hwnd);
    return position_json(r.x, r.y);
  }
  if (c == "inner_size" || c == "outer_size") {
    const PixelRect r = c == "inner_size" ? inner_rect(hwnd) : outer_rect(hwnd);
    return size_json(r.width, r.height);
  }
  if (c == "available_monitors") return monitors_json(all_monitors());
  if (c == "current_monitor") {
    const auto monitors = all_monitors();
    auto i = monitor_of_rect(monitors, outer_rect(hwnd));
    return i ? monitor_json(monitors[*i]) : Json(nullptr);
  }
  if (c == "primary_monitor") {
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    for (auto& [handle, info] : monitors_with_handles())
      if (handle == primary) return monitor_json(info);
    return Json(nullptr);
  }
  if (c == "monitor_from_point") {
    const bool numbers = req.args.is_object() && req.args.contains("x") && req.args["x"].is_number() &&
                         req.args.contains("y") && req.args["y"].is_number();
    if (!numbers) return fail("invalid args `x`/`y` for command `monitor_from_point`: expected two numbers");
    const auto monitors = all_monitors();
    auto i = monitor_at_point(monitors, req.args["x"].get<double>(), req.args["y"].get<double>());
    return i ? monitor_json(monitors[*i]) : Json(nullptr);
  }
  if (c == "cursor_position") {
    POINT at{};
    GetCursorPos(&at);
    return position_json(at.x, at.y);
  }
  return flag(c, hwnd);
}

}  // namespace

void register_window_plugin(PluginContext& ctx, const std::shared_ptr<Win32App>& app) {
  register_shell_commands(ctx, "window", app_handler(app, window_command));
}

}  // namespace murmel::win32
