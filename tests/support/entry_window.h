// The GTK entry window of tests/fixtures/gtk_entry_window.py, run as a
// process of its own and driven over its standard input.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

// Runs a Python script as a child process and talks to it in lines over two pipes: commands go out
// as a verb and a JSON string, and answers come back through one shared buffer. The constructor
// blocks until the child reports its window or 20 seconds pass, so check ok() first. Reading
// consumes: a line skipped while waiting for one prefix is gone for later waits.
extern char** environ;

namespace murmel::testing {

class EntryWindow {
 public:
  // extra: the fixture's options (see gtk_entry_window.py).
  explicit EntryWindow(const std::vector<std::string>& extra = {}) {
    const char* source = std::getenv("MURMEL_SOURCE_DIR");
    const std::string script = std::string(source ? source : MURMEL_SOURCE_DIR) + "/tests/fixtures/gtk_entry_window.py";
    int to_child[2], from_child[2];
    // Close-on-exec keeps these four descriptors out of the child, which gets only the dup2 copies
    // at 0 and 1.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<const char*> argv = {"/usr/bin/python3", script.c_str()};
    for (const auto& option : extra) argv.push_back(option.c_str());
    argv.push_back(nullptr);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With the child's ends closed here, its exit shows up as end of file in read_line_starting
    // instead of a full time-out.
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    // "ready 42" gives window 42; without such a line window stays 0 and ok() is false.
    if (auto ready = read_line_starting("ready ", std::chrono::seconds(20)))
      window = std::stoull(ready->substr(6));
  }

  ~EntryWindow() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  EntryWindow(const EntryWindow&) = delete;
  EntryWindow& operator=(const EntryWindow&) = delete;

  bool ok() const { return pid > 0 && window != 0; }

  void send(const std::string& verb, const std::string& text) {
    // JSON escapes a newline inside the text, so one command stays one line.
    const std::string line = verb + " " + Json(text).dump() + "\n";
    (void)!write(in_, line.data(), line.size());
  }

  // Waits for the entry to hold exactly `text`; returns the last text seen.
  std::string wait_for_text(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = read_line_starting("text ", deadline - std::chrono::steady_clock::now());
      if (!line) break;
      last_text_ = Json::parse(line->substr(5)).get<std::string>();
      if (last_text_ == text) break;
    }
    // On a time-out this may be a text from an earlier call, since last_text_ is not reset.
    return last_text_;
  }

  std::optional<std::string> read_line_starting(const std::string& prefix, std::chrono::steady_clock::duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Buffered lines are used up before polling; those after a match, and an unfinished last
      // line, stay for the next call.
      for (std::size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        if (line.starts_with(prefix)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{out_, POLLIN, 0};
      // A remainder below one millisecond truncates to 0 and counts as timed out; a negative value
      // would make poll wait without limit.
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid = -1;
  std::uint64_t window = 0;

 private:
  int in_ = -1, out_ = -1;
  std::string buffered_;
  std::string last_text_;
};

}  // namespace murmel::testing
