// CreateThread with the stack size as a reservation, as the start-up threads ask.
#include "platform/threads.h"

#include <windows.h>

#include <memory>

#include "lib/guard.h"

namespace murmel::platform {
namespace {

constexpr const char* THREAD_FAILED = "thread ended with an error";

DWORD WINAPI thread_main(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  guarded(THREAD_FAILED, *body);
  return 0;
}

// A started thread's handle, or null when it cannot be created (`body` is dropped then).
HANDLE start(std::function<void()> body, std::size_t stack_size) {
  auto* heap_body = new std::function<void()>(std::move(body));
  HANDLE thread = CreateThread(nullptr, stack_size, &thread_main, heap_body,
                               stack_size != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
  if (!thread) delete heap_body;
  return thread;
}

}  // namespace

bool spawn_detached(std::function<void()> body, std::size_t stack_size) {
  HANDLE thread = start(std::move(body), stack_size);
  if (!thread) return false;
  CloseHandle(thread);  // detached: nobody waits for it
  return true;
}

// Thread names need Windows 10 1607; the thread goes unnamed here.
bool run_on_own_thread(std::function<void()> body, std::size_t stack_size, const char*) {
  HANDLE thread = start(std::move(body), stack_size);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

std::thread spawn_joinable(std::function<void()> body) {
  return std::thread([body = std::move(body)] { guarded(THREAD_FAILED, body); });
}

}  // namespace murmel::platform
