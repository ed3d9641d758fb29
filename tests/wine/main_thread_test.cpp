// The framework's main thread under Wine: a job that throws is reported and
// the jobs queued after it still run; nothing unwinds through the system's
// message dispatch.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "framework/win32/main_thread.h"

using namespace murmel::win32;

TEST(MainThread, AThrowingJobIsReportedAndTheNextJobsRun) {
  init_main_thread();
  std::atomic<int> ran{0};
  std::thread other([&] {
    run_on_main([] { throw std::runtime_error("job fault"); });
    run_on_main([&] { ++ran; });
    run_on_main([] { PostQuitMessage(0); });
  });
  testing::internal::CaptureStderr();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  const std::string errors = testing::internal::GetCapturedStderr();
  other.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_NE(errors.find("main-thread job failed: job fault"), std::string::npos) << errors;
}
