#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/console.h"
#include "temp_folder.h"

namespace murmel {
namespace {

// What `write` puts on the stream `fd` (standard output or error), kept in a file.
std::string written_to(int fd, const std::function<void()>& write) {
  testing::TempFolder dir;
  const std::string file = (dir.path / "out.txt").string();
  std::fflush(nullptr);
  const int saved = ::dup(fd);
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(out, 0);
  ::dup2(out, fd);
  ::close(out);
  write();
  std::fflush(nullptr);
  ::dup2(saved, fd);
  ::close(saved);
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines printed by many threads at once come out whole: each line is one
// thread's text followed by its newline.
TEST(Console, LinesOfManyThreadsStayWhole) {
  constexpr int THREADS = 8, LINES = 400;
  std::istringstream in(written_to(STDOUT_FILENO, [] {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t)
      threads.emplace_back([t] {
        const std::string line(300, static_cast<char>('a' + t));
        for (int i = 0; i < LINES; ++i) print_line(line);
      });
  }));

  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    ASSERT_EQ(line.size(), 300u) << "line " << count;
    ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count;
  }
  EXPECT_EQ(count, THREADS * LINES);
}

// A value holding a line break (or any control character) cannot start a line
// of its own: the console line carries it escaped, and everything else as it is.
TEST(Console, ControlCharactersAreEscaped) {
  struct Case {
    std::string text, printed;
  };
  const Case cases[] = {
      {"url\n{\"id\":99,\"ok\":1}", R"(url\n{"id":99,"ok":1})"},
      {"a\rb\tc", R"(a\rb\tc)"},
      {std::string("nul\0esc\x1b" "del\x7f", 12), R"(nul\u{0}esc\u{1b}del\u{7f})"},
      {"next line \xC2\x85, csi \xC2\x9B", R"(next line \u{85}, csi \u{9b})"},
      // Backslashes, quotes, non-ASCII text and stray bytes are no control characters.
      {R"(C:\Users\"x")", R"(C:\Users\"x")"},
      {"\xC3\xA9\xE8\xAF\xAD \xC2\xA0 \xC2", "\xC3\xA9\xE8\xAF\xAD \xC2\xA0 \xC2"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.text), c.printed) << c.printed;

  const std::string written =
      written_to(STDERR_FILENO, [] { print_error_line("Device not found: mic\n{\"id\":99}"); });
  EXPECT_EQ(written, "Device not found: mic\\n{\"id\":99}\n");
}

}  // namespace
}  // namespace murmel
