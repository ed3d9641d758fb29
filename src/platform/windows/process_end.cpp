// TerminateProcess on the process itself, not ExitProcess: ExitProcess takes
// the loader lock, stops the other threads wherever they are and then runs
// every library's detach, so a thread inside the toolkit's load made the exit
// wait for ever or crash (status 9 and signal 11 under Wine).
//
// The other threads are suspended first, and each is known to have stopped
// before the process ends. A thread stops only where the system lets it:
// under Wine, a thread ended in the middle of a memory call left the memory
// lock taken, and the ending thread then waited for it for ever (about one
// exit in 200 while a model loaded).
#include "platform/process_end.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/windows/win32_handle.h"

namespace murmel::platform {
namespace {

// Every other thread of this process, opened for suspension.
std::vector<win32::Handle> other_threads() {
  std::vector<win32::Handle> threads;
  win32::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    win32::Handle thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID));
    if (thread) threads.push_back(std::move(thread));
  }
  return threads;
}

}  // namespace

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  const std::vector<win32::Handle> threads = other_threads();
  // Nothing from here on may allocate: a suspended thread may hold the heap.
  for (const auto& thread : threads) {
    if (SuspendThread(thread.get()) == static_cast<DWORD>(-1)) continue;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread.get(), &context);  // returns once the thread has stopped
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // only when the system refused to end the process
}

}  // namespace murmel::platform
