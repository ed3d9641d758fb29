// An App that keeps every emitted event, for tests that check what the back
// end announces. No windows, no tasks.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace murmel::testing {

class RecordingApp final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    times_.push_back(std::chrono::steady_clock::now());
  }
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  AppStateRef state() override { return state_; }
  void manage(AppStateRef state) override { state_ = std::move(state); }
  void spawn_task(std::function<void()> job) override { job(); }

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of one event name, in order.
  std::vector<Json> payloads(const std::string& name) {
    std::vector<Json> out;
    for (auto& [event, payload] : events())
      if (event == name) out.push_back(payload);
    return out;
  }
  // When each event of one name was emitted, in order.
  std::vector<std::chrono::steady_clock::time_point> times(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> out;
    for (std::size_t i = 0; i < events_.size(); ++i)
      if (events_[i].first == name) out.push_back(times_[i]);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    times_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  AppStateRef state_;
};

}  // namespace murmel::testing
