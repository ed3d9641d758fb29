#include "framework/task_runtime.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

namespace murmel {
namespace {

// No exception crosses into the task's thread.
void run_guarded(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task failed\n");
  }
}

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
  try {
    std::thread([job, finished] {
      run_guarded(job);
      finished();
    }).detach();
  } catch (const std::system_error&) {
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
