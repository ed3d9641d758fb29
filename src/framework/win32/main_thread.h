// The framework's main thread on Windows: the thread that runs the message
// loop and owns every window, view and COM object of the runtime. Jobs from
// other threads reach it through a message-only window.
#pragma once
#include <functional>
#include <future>
#include <memory>

namespace murmel::win32 {

// Makes the calling thread the main thread (once, before any job).
void init_main_thread();
bool on_main_thread();

// Runs `job` on the main thread: at once when called there, else from its
// message loop. A job queued when no loop runs again is dropped.
void run_on_main(std::function<void()> job);

// Runs `f` on the main thread and waits for its result.
template <class F>
auto on_main_sync(F f) -> decltype(f()) {
  if (on_main_thread()) return f();
  auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
  auto result = task->get_future();
  run_on_main([task] { (*task)(); });
  return result.get();
}

}  // namespace murmel::win32
