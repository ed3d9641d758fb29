// The task runtime: tasks never wait for a free thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "framework/task_runtime.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, ATaskRunsWhileMoreLongTasksThanCoresAreInFlight) {
  TaskRuntime runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting = 0;
  // Downloads stalled on their servers, more of them than threads a pool
  // would have.
  const int stalled = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 2;
  for (int i = 0; i < stalled; ++i)
    runtime.spawn([released, &waiting] {
      ++waiting;
      released.wait();
    });

  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (waiting.load() < stalled && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(waiting.load(), stalled);

  std::promise<void> captured;
  auto capture = captured.get_future();
  runtime.spawn([&captured] { captured.set_value(); });
  EXPECT_EQ(capture.wait_for(5s), std::future_status::ready);

  release.set_value();
  runtime.drain();
}

}  // namespace
}  // namespace murmel
