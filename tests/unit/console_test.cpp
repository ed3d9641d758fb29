#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/console.h"
#include "temp_folder.h"

namespace murmel {
namespace {

// Lines printed by many threads at once come out whole: each line is one
// thread's text followed by its newline.
TEST(Console, LinesOfManyThreadsStayWhole) {
  testing::TempFolder dir;
  const std::string file = (dir.path / "out.txt").string();
  constexpr int THREADS = 8, LINES = 400;
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([t] {
        const std::string line(300, static_cast<char>('a' + t));
        for (int i = 0; i < LINES; ++i) print_line(line);
      });
  }
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  std::ifstream in(file);
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_EQ(line.size(), 300u) << "line " << count;
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count;
  }
  EXPECT_EQ(count, THREADS * LINES);
}

}  // namespace
}  // namespace murmel
