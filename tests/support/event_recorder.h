// An App for tests that keeps every emitted event, so that a test can read
// the sequence a command or a worker thread sent.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace murmel::testing {

class EventRecorder final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    changed_.notify_all();
  }
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  AppStateRef state() override { return state_; }
  void manage(AppStateRef state) override { state_ = std::move(state); }
  void spawn_task(std::function<void()> job) override { job(); }

  // The payloads of one event, in order.
  std::vector<Json> payloads(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Json> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload);
    return out;
  }

  // Waits until `event` has been sent `count` times; false on time-out.
  bool wait_for(const std::string& event, std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const auto& e : events_) n += e.first == event;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
  AppStateRef state_;
};

}  // namespace murmel::testing
