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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "lib/json.h"
#include "lib/result.h"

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

// The state registry: one shared value per type, put in by the setup step and
// read by the commands. Any thread.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[typeid(T)] = std::move(value);
  }
  // The value of type T; null before it is managed.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

class App {
 public:
  virtual ~App() = default;
  // Sends a named event with a JSON payload to every window. Failures are ignored.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Looks a window up by its exact label; a lookup may find none.
  virtual WindowRef get_window(std::string_view label) = 0;
  // Asks the event loop to end the process with this code.
  virtual void exit(int code) = 0;
  // Runs a job on the framework's multi-threaded task runtime (built on first use).
  virtual void spawn_task(std::function<void()> job) = 0;

  // The application's state of type T, once the setup step has managed it; else null.
  template <class T>
  std::shared_ptr<T> state() const {
    return states_.get<T>();
  }
  template <class T>
  void manage(std::shared_ptr<T> value) {
    states_.manage(std::move(value));
  }

 private:
  StateRegistry states_;
};

// A clone of the application handle is a copy of this reference.
using AppHandle = std::shared_ptr<App>;

}  // namespace murmel
