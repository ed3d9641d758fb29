/*
 * Carries jobs to the main thread: `run_on_main` puts a job in a locked queue and posts a message,
 * and the procedure of a message-only window empties the queue from the main thread's loop.
 * `init_main_thread` has to run first, as it records the thread and makes the window that the rest
 * depends on.
 */
#include "framework/win32/main_thread.h"

#include <windows.h>

#include <deque>
#include <mutex>

#include "lib/guard.h"

namespace murmel::win32 {

namespace {

constexpr UINT RUN_JOBS = WM_APP + 1;

struct Dispatcher {
  DWORD thread = 0;
  HWND window = nullptr;
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
};

Dispatcher& dispatcher() {
  static Dispatcher d;
  return d;
}

LRESULT CALLBACK dispatcher_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != RUN_JOBS) return DefWindowProcW(window, message, w, l);
  Dispatcher& d = dispatcher();
  for (;;) {
    // The job is moved out and the lock released before it runs, so other threads can queue more
    // meanwhile.
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> lock(d.mutex);
      // One message may drain several jobs; the messages posted for those then find the queue
      // empty.
      if (d.jobs.empty()) break;
      job = std::move(d.jobs.front());
      d.jobs.pop_front();
    }
    guarded("main-thread job failed", job);
  }
  return 0;
}

}  // namespace

void init_main_thread() {
  Dispatcher& d = dispatcher();
  if (d.window) return;
  d.thread = GetCurrentThreadId();
  WNDCLASSW cls{};
  cls.lpfnWndProc = MURMEL_GUARDED(dispatcher_proc);
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"WebViewFrameworkDispatcher";
  RegisterClassW(&cls);
  d.window = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, cls.hInstance, nullptr);
}

bool on_main_thread() { return dispatcher().thread == GetCurrentThreadId(); }

void run_on_main(std::function<void()> job) {
  // A job given on the main thread runs ahead of those still queued, and what it throws reaches
  // the caller.
  if (on_main_thread()) {
    job();
    return;
  }
  Dispatcher& d = dispatcher();
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.jobs.push_back(std::move(job));
  }
  PostMessageW(d.window, RUN_JOBS, 0, 0);
}

}  // namespace murmel::win32
