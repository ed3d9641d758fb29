// A test double of the desktop service (install it with platform::set_desktop).
// It keeps a log of what the code under test did: windows brought to the
// front, clipboard writes, key events, waits (recorded, not slept) and the
// simulator's release of held keys when it is discarded. Faults are set
// through its fields.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace murmel::testing {

class FakeDesktop final : public platform::Desktop,
                          public std::enable_shared_from_this<FakeDesktop> {
 public:
  using WindowHandle = platform::WindowHandle;
  using ProcessId = platform::ProcessId;

  // The world. Guarded by `mutex` while code under test runs on other threads.
  std::mutex mutex;
  std::optional<WindowHandle> foreground;
  std::map<WindowHandle, ProcessId> processes;  // window -> process; missing: unknown
  ProcessId own = 1;
  std::optional<bool> focused = true;           // has_focused_control's answer
  int front_after_attempts = 1;                 // bring_to_front succeeds on this attempt; 0: never
  std::optional<std::string> clipboard;         // nothing: reading fails (no text)
  // Faults: a non-empty text makes that step fail with it.
  std::string set_error, init_error, press_error, tap_error, release_error;
  std::optional<bool> paste_taken_answer;       // nothing: the check cannot tell

  std::vector<std::string> log;

  template <class F>
  auto locked(F f) -> decltype(f()) {
    std::lock_guard<std::mutex> lock(mutex);
    return f();
  }

  std::optional<WindowHandle> foreground_window() override { return locked([&] { return foreground; }); }
  std::optional<ProcessId> window_process(WindowHandle w) override {
    return locked([&]() -> std::optional<ProcessId> {
      auto it = processes.find(w);
      if (it == processes.end()) return std::nullopt;
      return it->second;
    });
  }
  ProcessId own_process() override { return own; }
  std::optional<bool> has_focused_control(WindowHandle) override { return locked([&] { return focused; }); }
  bool window_on_calling_thread(WindowHandle) override { return false; }
  void attach_input(WindowHandle w, bool attach) override {
    note((attach ? "attach " : "detach ") + std::to_string(w));
  }
  bool bring_to_front(WindowHandle w) override {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back("bring_to_front " + std::to_string(w));
    if (front_after_attempts > 0 && ++attempts_ >= front_after_attempts) foreground = w;
    return true;
  }
  Result<std::string> clipboard_text() override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!clipboard) return fail(platform::CLIPBOARD_EMPTY_TEXT);
    return *clipboard;
  }
  Status set_clipboard_text(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!set_error.empty()) return fail(set_error);
    clipboard = text;
    log.push_back("clipboard=" + text);
    return {};
  }
  platform::ClipboardHandOver hand_over_clipboard() override { return platform::ClipboardHandOver::NothingOwned; }
  void watch_paste() override { note("watch paste"); }
  std::optional<bool> paste_taken() override {
    note("paste taken?");
    return locked([&] { return paste_taken_answer; });
  }
  std::string key_simulator_name() override { return "FakeKeys"; }
  Result<std::unique_ptr<platform::KeySimulator>> make_key_simulator() override;
  void sleep_ms(int ms) override { note("sleep " + std::to_string(ms)); }

  void note(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(line);
  }
  std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(log, {});
  }

 private:
  int attempts_ = 0;
};

class FakeKeySimulator final : public platform::KeySimulator {
 public:
  explicit FakeKeySimulator(std::shared_ptr<FakeDesktop> desktop) : desktop_(std::move(desktop)) {}
  ~FakeKeySimulator() override {
    for (const auto& key : held_) desktop_->note("discarded: release " + key);
  }
  Status press(platform::SimKey key) override { return step("press", desktop_->press_error, key, +1); }
  Status release(platform::SimKey key) override { return step("release", desktop_->release_error, key, -1); }
  Status tap(platform::SimKey key) override {
    if (!desktop_->tap_error.empty()) return fail(desktop_->tap_error);
    desktop_->note("tap " + name(key));
    return {};
  }

 private:
  static std::string name(platform::SimKey key) {
    return key.control ? "Control" : std::string(1, static_cast<char>(key.character));
  }
  Status step(const char* what, const std::string& error, platform::SimKey key, int change) {
    if (!error.empty()) return fail(error);
    desktop_->note(std::string(what) + " " + name(key));
    if (change > 0) held_.push_back(name(key));
    else std::erase(held_, name(key));
    return {};
  }
  std::shared_ptr<FakeDesktop> desktop_;
  std::vector<std::string> held_;
};

inline Result<std::unique_ptr<platform::KeySimulator>> FakeDesktop::make_key_simulator() {
  if (!init_error.empty()) return fail(init_error);
  return std::unique_ptr<platform::KeySimulator>(new FakeKeySimulator(shared_from_this()));
}

}  // namespace murmel::testing
