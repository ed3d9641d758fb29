/*
 * Creates a framework window, carries out its operations and routes its messages to the view and
 * the hooks. `create` makes the Win32 window and then installs `proc`, which finds the object
 * through the window's user data and passes each message to `handle`. The atomic `hwnd_` ties it
 * together: `create` sets it, the destructor or WM_DESTROY clears it, and the operations check it
 * for null before they use it.
 */
#include "framework/win32/window.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "framework/win32/com.h"
#include "framework/win32/icon.h"
#include "framework/win32/main_thread.h"
#include "lib/guard.h"

namespace murmel::win32 {

namespace {

constexpr const wchar_t* WINDOW_CLASS = L"WebViewFrameworkWindow";

// The static initialiser runs once, so later windows reuse the class. Its result is dropped: a
// failed registration shows as a failed CreateWindowExW in `create`.
void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = DefWindowProcW;  // replaced per window once it exists
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&cls) != 0;
  }();
  (void)registered;
}

}  // namespace

// No combination includes WS_VISIBLE, which is why a new window starts hidden. A maximize box
// needs decorations, `resizable` and `maximizable` together; an undecorated window is a popup that
// keeps at most the sizing frame.
WindowStyles window_styles(const WindowConfig& config) {
  WindowStyles s;
  if (config.decorations) {
    s.style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    if (config.resizable) s.style |= WS_THICKFRAME;
    if (config.resizable && config.maximizable) s.style |= WS_MAXIMIZEBOX;
    if (config.minimizable) s.style |= WS_MINIMIZEBOX;
  } else {
    s.style = WS_POPUP;
    if (config.resizable) s.style |= WS_THICKFRAME;
  }
  s.style |= WS_CLIPCHILDREN;
  if (config.alwaysOnTop) s.ex_style |= WS_EX_TOPMOST;
  // A tool window has no taskbar button.
  if (config.skipTaskbar) s.ex_style |= WS_EX_TOOLWINDOW;
  else s.ex_style |= WS_EX_APPWINDOW;
  // A layered window stays undrawn until its attributes are set, which `create` does right after
  // making it.
  if (config.transparent) s.ex_style |= WS_EX_LAYERED;
  if (!config.focusable) s.ex_style |= WS_EX_NOACTIVATE;
  return s;
}

Result<std::shared_ptr<ShellWindow>> ShellWindow::create(const WindowConfig& config, const std::optional<Icon>& icon,
                                                         WindowHooks hooks) {
  register_class();
  std::shared_ptr<ShellWindow> window(new ShellWindow(config, std::move(hooks)));
  const WindowStyles styles = window_styles(config);
  // Sizes are logical pixels: the content area gets them at the system's scale.
  const UINT dpi = GetDpiForSystem();
  // At 144 DPI a width of 800 becomes 800 * 144 / 96 = 1200 physical pixels. The adjustment then
  // grows the rectangle outwards, so left and top can turn negative and the outer size has to be
  // taken as a difference.
  RECT frame{0, 0, LONG(std::lround(config.width * dpi / 96.0)), LONG(std::lround(config.height * dpi / 96.0))};
  AdjustWindowRectExForDpi(&frame, styles.style, FALSE, styles.ex_style, dpi);
  const bool overlapped = (styles.style & WS_POPUP) == 0;
  // CW_USEDEFAULT works for overlapped windows only, so a popup is placed at 0, 0.
  HWND hwnd = CreateWindowExW(styles.ex_style, WINDOW_CLASS, widen(config.title).c_str(), styles.style,
                              overlapped ? CW_USEDEFAULT : 0, overlapped ? CW_USEDEFAULT : 0,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return fail("the window " + config.label + " could not be created: " + hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  window->hwnd_ = hwnd;
  // The pointer is stored before the procedure is swapped, so `proc` has its object from its first
  // message. It owns nothing, and has to be zeroed before the object goes.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MURMEL_GUARDED(&ShellWindow::proc)));
  if (config.transparent) SetLayeredWindowAttributes(hwnd, TRANSPARENT_KEY, 255, LWA_COLORKEY);
  if (icon) {
    // The object owns this one handle and uses it for both sizes. A null result leaves the window
    // without its own icon and is no error.
    window->icon_ = make_icon(*icon);
    if (window->icon_) {
      SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_));
      SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_));
    }
  }
  return window;
}

// The view goes first, while its parent window still exists. Zeroing the user data before
// DestroyWindow sends the resulting WM_DESTROY to the default procedure, so the `destroyed` hook
// isn't called from here. After a WM_DESTROY handled earlier, `hwnd_` is already null and only the
// icon is left to free.
ShellWindow::~ShellWindow() {
  view_.reset();
  if (HWND hwnd = hwnd_.exchange(nullptr)) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  if (icon_) DestroyIcon(icon_);
}

template <class Op>
Status ShellWindow::with_window(Op op) {
  // The handle is read inside the job, since the window may be destroyed before the job gets its
  // turn. Success means that the window existed; what the Win32 calls in `op` return is not looked
  // at.
  return on_main_sync([this, op]() -> Status {
    HWND hwnd = hwnd_.load();
    if (!hwnd) return fail("window destroyed");
    op(hwnd);
    return {};
  });
}

// Shown without taking the focus; set_focus brings it forward.
Status ShellWindow::show() {
  // A minimized window stays minimized here; `unminimize` is what restores it.
  return with_window([](HWND hwnd) { ShowWindow(hwnd, IsIconic(hwnd) ? SW_SHOWMINNOACTIVE : SW_SHOWNA); });
}

Status ShellWindow::hide() {
  return with_window([](HWND hwnd) { ShowWindow(hwnd, SW_HIDE); });
}

Status ShellWindow::unminimize() {
  return with_window([](HWND hwnd) {
    // Without the check, SW_SHOWNOACTIVATE would also reveal a hidden window or restore a
    // maximized one.
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  });
}

// The system may refuse the foreground to a process the user is not using
// (it flashes the taskbar button instead); that is no error of the window.
Status ShellWindow::set_focus() {
  return with_window([](HWND hwnd) {
    BringWindowToTop(hwnd);
    SetForegroundWindow(hwnd);
  });
}

std::optional<std::uint64_t> ShellWindow::native_handle() const {
  HWND hwnd = hwnd_.load();
  if (!hwnd) return std::nullopt;
  return reinterpret_cast<std::uint64_t>(hwnd);
}

bool ShellWindow::make_non_activating() {
  return on_main_sync([this] {
    HWND hwnd = hwnd_.load();
    if (!hwnd) return false;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // Zero can only mean failure here: `window_styles` sets either the tool window or the app
    // window bit.
    if (style == 0) return false;
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, style | WS_EX_NOACTIVATE);
    // SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, 0x37);
    return true;
  });
}

// SendMessageW returns after `handle` has dealt with the close, so the window may be gone by then.
void ShellWindow::request_close() {
  if (HWND hwnd = hwnd_.load()) SendMessageW(hwnd, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK ShellWindow::proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(message, w, l) : DefWindowProcW(hwnd, message, w, l);
}

// A case that breaks also gets the default processing; one that returns replaces it. The handle is
// copied first because WM_DESTROY clears the member while still needing the value.
LRESULT ShellWindow::handle(UINT message, WPARAM w, LPARAM l) {
  HWND hwnd = hwnd_.load();
  switch (message) {
    case WM_SIZE:
      if (view_) view_->fit();
      break;
    case WM_MOVE:
      if (view_) view_->parent_moved();
      break;
    case WM_SETFOCUS:
      if (view_) view_->focus();
      return 0;
    case WM_ERASEBKGND:
      // The system leaves out pixels of the key colour, so filling with it makes the background
      // see-through. Returning 1 reports the erasing as done.
      if (config_.transparent) {
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH key = CreateSolidBrush(TRANSPARENT_KEY);
        FillRect(reinterpret_cast<HDC>(w), &client, key);
        DeleteObject(key);
        return 1;
      }
      break;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    // Log-off and shut-down go ahead; what the program must do before them
    // is done before it answers their end.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // `w` is zero when the session end was called off, and then the hook must not run.
      if (w && hooks_.session_ending) hooks_.session_ending();
      return 0;
    case WM_CLOSE:
      // Without a hook the window closes. A refusal works because returning 0 skips the default
      // processing, which would destroy the window.
      if (!hooks_.close_requested || hooks_.close_requested(config_.label)) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY: {
      // The hook comes last because it may free this object, so no member may be touched after it.
      // With the user data zeroed, later messages such as WM_NCDESTROY go to the default
      // procedure.
      view_.reset();
      hwnd_ = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (hooks_.destroyed) hooks_.destroyed(config_.label);  // may drop the last reference to this
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

}  // namespace murmel::win32
