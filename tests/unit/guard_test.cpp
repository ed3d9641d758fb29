#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lib/guard.h"
#include "platform/threads.h"

namespace murmel {
namespace {

int throws_text(int) { throw std::runtime_error("boom"); }
int throws_other(int) { throw 42; }
void throws_void(int*) { throw std::runtime_error("gone"); }
int answers(int v) { return v + 1; }

// An exception that would cross a C callback or a thread entry becomes one
// error line and the callback's fallback answer.
TEST(Guard, AnExceptionBecomesOneErrorLineAndTheFallback) {
  struct Case {
    int (*callback)(int);
    int answer;
    std::string line;
  };
  const Case cases[] = {
      {MURMEL_GUARDED(&throws_text), 0, "&throws_text failed: boom\n"},
      {MURMEL_GUARDED_OR(&throws_text, 5), 5, "&throws_text failed: boom\n"},
      {MURMEL_GUARDED(&throws_other), 0, "&throws_other failed\n"},
      {MURMEL_GUARDED(&answers), 2, ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(c.callback(1), c.answer);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
  ::testing::internal::CaptureStderr();
  MURMEL_GUARDED(&throws_void)(nullptr);
  EXPECT_EQ(guarded("a job", 3, [] () -> int { throw std::logic_error("bad"); }), 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "&throws_void failed: gone\na job: bad\n");
}

TEST(Guard, AJoinableThreadSurvivesItsBodysException) {
  ::testing::internal::CaptureStderr();
  std::thread thread = platform::spawn_joinable([] { throw std::runtime_error("boom"); });
  thread.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "thread ended with an error: boom\n");
}

// Uses about `depth` * 64 KiB of stack; the frames are written so that none is optimised away.
int deep(int depth) {
  volatile char frame[64 * 1024];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deep(depth - 1) + frame[0];
}

TEST(Guard, AThreadOfItsOwnHasTheStackItAskedForAndIsWaitedFor) {
  int result = -1;
  // 12 MiB of frames: more than a default thread's 8 MiB.
  EXPECT_TRUE(platform::run_on_own_thread([&] { result = deep(192); }, 16 << 20, "deep"));
  EXPECT_NE(result, -1);  // written before the call returned

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(platform::run_on_own_thread([] { throw std::runtime_error("boom"); }, 0, "throws"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "thread ended with an error: boom\n");
}

}  // namespace
}  // namespace murmel
