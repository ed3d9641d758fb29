// Single instance on Windows, under Wine: the first claim holds the named
// mutex; a second process's start hands its arguments and working directory
// over the pipe and ends with 0; once the first is gone, a start is first again.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "platform/windows/single_instance.h"
#include "support/child_process.h"

using namespace murmel::platform::win32;
using murmel::wine_test::ChildProcess;
using murmel::wine_test::fixture_program;
using namespace std::chrono_literals;

namespace {

constexpr const char* APP_ID = "com.murmel.wine-test";

std::wstring second_start_command() {
  // Arguments with a blank and non-ASCII text arrive as they were given.
  return L"\"" + fixture_program() + L"\" second-start \"two words\" Gr\u00FC\u00DFe";
}

}  // namespace

TEST(WindowsSingleInstance, SecondStartHandsItsArgumentsToTheFirst) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;
  std::unique_ptr<InstanceListener> listener;
  auto claim = claim_single_instance(APP_ID, SecondStart{{"first"}, "C:\\"}, [&](SecondStart s) {
    std::lock_guard lock(mutex);
    starts.push_back(std::move(s));
    arrived.notify_all();
  }, listener);
  ASSERT_TRUE(claim) << claim.error();
  ASSERT_EQ(*claim, InstanceClaim::First);

  for (int round = 1; round <= 2; ++round) {
    ChildProcess second(second_start_command());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.read_line(), "handed-over");
    EXPECT_EQ(second.wait(10000), 0);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 5s, [&] { return starts.size() == std::size_t(round); }));
    const std::vector<std::string> expected = {"second-start", "two words", "Gr\xC3\xBC\xC3\x9F" "e"};
    EXPECT_EQ(starts.back().args, expected);
    EXPECT_EQ(starts.back().cwd, "C:\\fixture-cwd");
  }

  listener.reset();  // the first instance ends
  ChildProcess later(second_start_command());
  ASSERT_TRUE(later.started());
  EXPECT_EQ(later.read_line(), "first");
  EXPECT_EQ(later.wait(10000), 0);
}
