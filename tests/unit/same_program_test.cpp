// Which processes count as the focused window's program for the paste check:
// the kernel's identity of the executable file decides, for live processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/linux/same_program.h"

extern char** environ;

namespace murmel {
namespace {

pid_t spawn_sleep() {
  pid_t pid = -1;
  const char* argv[] = {"/bin/sleep", "60", nullptr};
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  return pid;
}

pid_t fork_waiting() {
  const pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

// A pid whose process has ended and been reaped.
pid_t ended() {
  const pid_t pid = fork_waiting();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return pid;
}

struct Case {
  const char* name;
  std::function<pid_t()> other;
  bool child;  // a live child of this test, ended after the case
  bool same;
};

TEST(SameProgram, IsTheSameProcessOrTheSameExecutableOfALiveProcess) {
  const Case cases[] = {
      {"this process", [] { return getpid(); }, false, true},
      {"a child of the same executable", fork_waiting, true, true},
      {"a child of another executable", spawn_sleep, true, false},
      {"a process that has ended", ended, false, false},
  };
  for (const auto& c : cases) {
    const pid_t other = c.other();
    ASSERT_GT(other, 0) << c.name;
    EXPECT_EQ(platform::same_program(getpid(), other), c.same) << c.name;
    EXPECT_EQ(platform::same_program(other, getpid()), c.same) << c.name;
    if (c.child) {
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
    }
  }
}

}  // namespace
}  // namespace murmel
