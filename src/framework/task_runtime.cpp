#include "framework/task_runtime.h"

#include "lib/guard.h"
#include "platform/threads.h"

namespace murmel {
namespace {

// No exception crosses into the task's thread.
void run_guarded(const std::function<void()>& job) { guarded("task failed", job); }

}  // namespace

TaskRuntime::TaskRuntime() : running_(std::make_shared<Running>()) {}

TaskRuntime::~TaskRuntime() { drain(); }

void TaskRuntime::spawn(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(running_->mutex);
    ++running_->count;
  }
  auto finished = [running = running_] {
    std::lock_guard<std::mutex> lock(running->mutex);
    if (--running->count == 0) running->idle.notify_all();
  };
  if (!platform::spawn_detached([job, finished] {
        run_guarded(job);
        finished();
      })) {
    // No thread to be had: the call still gets its answer, late.
    run_guarded(job);
    finished();
  }
}

void TaskRuntime::drain() {
  std::unique_lock<std::mutex> lock(running_->mutex);
  running_->idle.wait(lock, [&] { return running_->count == 0; });
}

}  // namespace murmel
