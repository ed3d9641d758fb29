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
    times_.push_back(std::chrono::steady_clock::now());
  }
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void spawn_task(std::function<void()> job) override { job(); }

  // Events as "name payload-json".
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) out.push_back(name + " " + payload.dump());
    return out;
  }
  // The payloads of one event name, in order.
  std::vector<Json> payloads(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Json> out;
    for (const auto& [event, payload] : events_)
      if (event == name) out.push_back(payload);
    return out;
  }
  // When each event of one name was emitted, in order.
  std::vector<std::chrono::steady_clock::time_point> times(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i].first == name) out.push_back(times_[i]);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    times_.clear();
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
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace murmel::testing
