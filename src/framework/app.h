// What the back end sees of the window framework. The GTK shell
// (framework/gtk) and the headless host (framework/headless) implement it; the
// back end never depends on a toolkit.
//
// Thread safety: every member may be called from any thread. Window operations
// and event delivery are marshalled onto the framework's main thread by the
// implementation; emit() never blocks on the page.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"
#include "shell/app_state.h"

namespace murmel {

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  // The native top-level window (an X11 window id on Linux, an HWND on
  // Windows); nothing when the window has none yet.
  virtual std::optional<std::uint64_t> native_handle() const = 0;
  // Keeps the window from ever taking the focus, also when clicked. False
  // when the window cannot be changed (nothing is changed then).
  virtual bool make_non_activating() { return false; }
};

using WindowRef = std::shared_ptr<Window>;

class App {
 public:
  virtual ~App() = default;
  // Sends a named event with a JSON payload to every window. Failures are ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Looks a window up by its exact label; a lookup may find none.
  virtual WindowRef get_window(std::string_view label) = 0;
  // Asks the event loop to end the process with this code.
  virtual void exit(int code) = 0;
  // The state registry: AppState once setup has registered it, else null.
  virtual AppStateRef state() = 0;
  virtual void manage(AppStateRef state) = 0;
  // Runs a job on the framework's multi-threaded task runtime (built on first use).
  virtual void spawn_task(std::function<void()> job) = 0;
};

// A clone of the application handle is a copy of this reference.
using AppHandle = std::shared_ptr<App>;

}  // namespace murmel
