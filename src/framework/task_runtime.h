// The framework's multi-threaded task runtime for the asynchronous commands.
// Every task gets a thread of its own, so that no number of long tasks (a
// download waiting on a slow server) can hold back another task (a capture
// shortcut): the task commands always run concurrently with each other.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace murmel {

class TaskRuntime {
 public:
  TaskRuntime();
  // Waits for the tasks still running.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  void spawn(std::function<void()> job);
  // Blocks until every task spawned so far has finished (used by the headless host).
  void drain();

 private:
  struct Running {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t count = 0;
  };
  std::shared_ptr<Running> running_;
};

}  // namespace murmel
