// The application handle of the headless host: no windows; events and
// answers are JSON lines on standard output.
#pragma once
#include <mutex>

#include "framework/app.h"
#include "framework/task_runtime.h"

namespace murmel {

class HeadlessApp final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override;
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int code) override;
  AppStateRef state() override;
  void manage(AppStateRef state) override;
  void spawn_task(std::function<void()> job) override { tasks_.spawn(std::move(job)); }

  // Writes one line to standard output, whole, under the output lock.
  void write_line(const std::string& line);
  void drain_tasks() { tasks_.drain(); }

 private:
  std::mutex out_mutex_;
  std::mutex state_mutex_;
  AppStateRef state_;
  TaskRuntime tasks_;
};

}  // namespace murmel
