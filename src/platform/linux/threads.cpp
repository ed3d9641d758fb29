#include "platform/threads.h"

#include <pthread.h>

#include <memory>

#include "lib/guard.h"

namespace murmel::platform {
namespace {

constexpr const char* THREAD_FAILED = "thread ended with an error";

void* thread_main(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  guarded(THREAD_FAILED, *body);
  return nullptr;
}

}  // namespace

bool spawn_detached(std::function<void()> body, std::size_t stack_size) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_size != 0 && pthread_attr_setstacksize(&attr, stack_size) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  auto* heap_body = new std::function<void()>(std::move(body));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, thread_main, heap_body);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap_body;
    return false;
  }
  return true;
}

std::thread spawn_joinable(std::function<void()> body) {
  return std::thread([body = std::move(body)] { guarded(THREAD_FAILED, body); });
}

}  // namespace murmel::platform
