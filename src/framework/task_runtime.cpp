#include "framework/task_runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdio>
#include <exception>
#include <thread>

namespace murmel {

TaskRuntime::TaskRuntime() = default;

TaskRuntime::~TaskRuntime() {
  std::unique_ptr<asio::thread_pool> pool;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pool = std::move(pool_);
  }
  if (pool) pool->join();
}

void TaskRuntime::spawn(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pool_) {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    pool_ = std::make_unique<asio::thread_pool>(n);
  }
  asio::post(*pool_, [job = std::move(job)] {
    // No exception crosses into the pool's threads.
    try {
      job();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  });
}

void TaskRuntime::drain() {
  std::unique_ptr<asio::thread_pool> pool;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pool = std::move(pool_);
  }
  if (pool) pool->join();
}

}  // namespace murmel
