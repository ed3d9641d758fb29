/*
 * Starts threads whose bodies run inside guarded: detached, joined before returning, or handed
 * back as a std::thread. The first two share start, which can set a stack size through pthread
 * attributes and passes the body as a heap object.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <memory>
#include <optional>

#include "lib/guard.h"

namespace murmel::platform {
namespace {

constexpr const char* THREAD_FAILED = "thread ended with an error";

void* thread_main(void* arg) {
  // The new thread owns the body and frees it on return.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  guarded(THREAD_FAILED, *body);
  return nullptr;
}

// A started thread, or nothing when it cannot be created (`body` is dropped then).
std::optional<pthread_t> start(std::function<void()> body, std::size_t stack_size, bool detached) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // 0 keeps the default size; a size the system rejects fails the start.
  if (stack_size != 0 && pthread_attr_setstacksize(&attr, stack_size) != 0) {
    pthread_attr_destroy(&attr);
    return std::nullopt;
  }
  auto* heap_body = new std::function<void()>(std::move(body));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, thread_main, heap_body);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread exists to take ownership.
    delete heap_body;
    return std::nullopt;
  }
  return thread;
}

}  // namespace

bool spawn_detached(std::function<void()> body, std::size_t stack_size) {
  return start(std::move(body), stack_size, true).has_value();
}

bool run_on_own_thread(std::function<void()> body, std::size_t stack_size, const char* name) {
  // Not detached, so the handle stays valid for naming and joining even if the body has already
  // finished.
  auto thread = start(std::move(body), stack_size, false);
  if (!thread) return false;
  pthread_setname_np(*thread, name);  // a name too long for the system is only not shown
  pthread_join(*thread, nullptr);
  return true;
}

// Unlike the other two, a failed start throws std::system_error.
std::thread spawn_joinable(std::function<void()> body) {
  return std::thread([body = std::move(body)] { guarded(THREAD_FAILED, body); });
}

}  // namespace murmel::platform
