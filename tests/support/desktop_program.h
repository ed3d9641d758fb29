// Real desktop programs of another process for the X11 tests (editors,
// terminals, clipboard managers), each with its own home and settings
// folders, ended when the test lets go of them.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"

extern char** environ;

namespace murmel::testing {

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// An empty folder for one program's home, unique to this test process.
inline std::filesystem::path fresh_home(const std::string& name) {
  const auto home = std::filesystem::path(::testing::TempDir()) / ("murmel-" + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

// The first line that a shell command prints, without its newline.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, p)) out = line;
    pclose(p);
  }
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

// What an editor saved in `file`, without the one newline that editors such
// as FeatherPad end a file with.
inline std::string saved_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream held;
  held << in.rdbuf();
  std::string text = held.str();
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

class DesktopProgram {
 public:
  // Starts argv (the program found on PATH) with HOME and the XDG config and
  // data folders under `home`.
  DesktopProgram(const std::vector<std::string>& argv, const std::filesystem::path& home) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("XDG_DATA_HOME="))
        env.push_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  }
  ~DesktopProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Its window in front (the window manager's active window is one of its).
  std::optional<platform::WindowHandle> in_front(std::chrono::milliseconds timeout) const {
    std::optional<platform::WindowHandle> found;
    eventually(
        [&] {
          auto desktop = platform::desktop();
          found = desktop->foreground_window();
          return found && desktop->window_process(*found) == pid_;
        },
        timeout);
    if (found && platform::desktop()->window_process(*found) != pid_) return std::nullopt;
    return found;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace murmel::testing
