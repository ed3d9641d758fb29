/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call of the registered callback on an ordinary thread.
 * The handler only writes a byte to a pipe; a detached thread blocks on the other end and runs the
 * callback, which may therefore lock and allocate, as a signal handler may not.
 */
#include "platform/session_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "lib/guard.h"
#include "platform/threads.h"

namespace murmel::platform {
namespace {

constexpr int SESSION_END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Never destroyed: the watching thread outlives every static destructor.
std::mutex& callback_mutex = *new std::mutex;
std::function<void()>& callback = *new std::function<void()>;
int signal_pipe_write = -1;

extern "C" void note_signal(int number) {
  // The signal can land between a failed call and its check of errno, so the write must not change
  // it.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  (void)!write(signal_pipe_write, &byte, 1);  // a full pipe already holds a request
  errno = saved;
}

void watch(int read_end) {
  for (;;) {
    char byte;
    const ssize_t n = read(read_end, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    std::function<void()> request;
    {
      std::lock_guard<std::mutex> lock(callback_mutex);
      // Copied under the lock but run outside it, so the callback can itself call on_session_end
      // without deadlock.
      request = callback;
    }
    if (request) guarded("session end", request);
  }
}

bool start_watch() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // Only the write end is non-blocking: the handler can't hang on a full pipe, while the thread
  // still sleeps in read.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  signal_pipe_write = fds[1];
  if (!spawn_detached([read_end = fds[0]] { watch(read_end); })) return false;
  // Handlers go in last, once the pipe and its reader exist.
  struct sigaction action {};
  action.sa_handler = note_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int number : SESSION_END_SIGNALS)
    if (sigaction(number, &action, nullptr) != 0) return false;
  return true;
}

}  // namespace

bool on_session_end(std::function<void()> request_exit) {
  {
    std::lock_guard<std::mutex> lock(callback_mutex);
    callback = std::move(request_exit);
  }
  // Runs once, even with concurrent callers; later calls just replace the callback and get the
  // first result, so a failure is not retried.
  static const bool watching = start_watch();
  return watching;
}

}  // namespace murmel::platform
