// A test double of the application handle: keeps every emitted event.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace murmel::testing {

class RecordingApp final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  AppStateRef state() override { return state_; }
  void manage(AppStateRef state) override { state_ = std::move(state); }
  void spawn_task(std::function<void()> job) override { job(); }

  // Events as "name payload-json".
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) out.push_back(name + " " + payload.dump());
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // Waits until `count` events have come; false on a time-out.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (events_.size() >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  AppStateRef state_;
};

}  // namespace murmel::testing
