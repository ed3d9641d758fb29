// A top-level window of the framework on Windows: a Win32 window made from its
// WindowConfig, holding one WebView2 view. Its Window operations may be called
// from any thread; they run on the main thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "context/app_config.h"
#include "framework/app.h"
#include "framework/win32/webview.h"
#include "lib/result.h"

namespace murmel::win32 {

// The window styles a configuration asks for.
struct WindowStyles {
  DWORD style = 0;
  DWORD ex_style = 0;
};
WindowStyles window_styles(const WindowConfig& config);

// Transparent windows are layered with this colour as their key: what the
// page leaves transparent shows the window's background, which is this colour.
inline constexpr COLORREF TRANSPARENT_KEY = RGB(1, 0, 1);

struct WindowHooks {
  // The user or the system asked to close the window: true lets it close.
  std::function<bool(const std::string& label)> close_requested;
  // The window is gone (after its view).
  std::function<void(const std::string& label)> destroyed;
  // The user logs off or the system shuts down: the session may end as soon
  // as this returns.
  std::function<void()> session_ending;
};

class ShellWindow final : public Window {
 public:
  // Main thread. The window starts hidden, sized for its content at the
  // system's scale, where the system places new windows.
  static Result<std::shared_ptr<ShellWindow>> create(const WindowConfig& config, const std::optional<Icon>& icon,
                                                     WindowHooks hooks);
  ~ShellWindow() override;

  std::string label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  std::optional<std::uint64_t> native_handle() const override;
  bool make_non_activating() override;

  // Main thread.
  HWND hwnd() const { return hwnd_.load(); }
  const WindowConfig& config() const { return config_; }
  void set_view(std::shared_ptr<WebView> view) { view_ = std::move(view); }
  const std::shared_ptr<WebView>& view() const { return view_; }
  // Closes as the close button does (the close request comes first).
  void request_close();

 private:
  ShellWindow(WindowConfig config, WindowHooks hooks) : config_(std::move(config)), hooks_(std::move(hooks)) {}
  template <class Op>
  Status with_window(Op op);
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);

  WindowConfig config_;
  WindowHooks hooks_;
  std::atomic<HWND> hwnd_{nullptr};
  HICON icon_ = nullptr;
  std::shared_ptr<WebView> view_;
};

}  // namespace murmel::win32
