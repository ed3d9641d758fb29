// The framework's multi-threaded task runtime for the asynchronous commands:
// a thread pool built the first time a task is spawned.
#pragma once
#include <functional>
#include <memory>
#include <mutex>

namespace asio { class thread_pool; }

namespace murmel {

class TaskRuntime {
 public:
  TaskRuntime();
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> job);
  // Blocks until every task spawned so far has finished (used by the headless host).
  void drain();

 private:
  std::mutex mutex_;
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace murmel
