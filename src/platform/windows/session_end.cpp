#include "platform/session_end.h"

#include <windows.h>

#include <mutex>

#include "lib/guard.h"

namespace murmel::platform {
namespace {

// Never destroyed: the system calls the handler on threads of its own.
std::mutex& callback_mutex = *new std::mutex;
std::function<void()>& callback = *new std::function<void()>;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::function<void()> request;
  {
    std::lock_guard<std::mutex> lock(callback_mutex);
    request = callback;
  }
  if (!request) return FALSE;
  guarded("session end", request);
  // The system ends the process as soon as a close handler returns; the exit
  // path ends it itself once its clean-up is done.
  if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

bool on_session_end(std::function<void()> request_exit) {
  {
    std::lock_guard<std::mutex> lock(callback_mutex);
    callback = std::move(request_exit);
  }
  static const bool watching = SetConsoleCtrlHandler(on_console_event, TRUE) != FALSE;
  return watching;
}

}  // namespace murmel::platform
