// A child process of a Wine test: started with a pipe on its stdin and stdout
// (its stderr too when asked), ended (if still running) when the owner goes.
// Its output is read on the caller's thread only: no reader can outlive it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace murmel::wine_test {

class ChildProcess {
 public:
  explicit ChildProcess(std::wstring command_line, bool stderr_too = false) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    CreatePipe(&child_in, &to_child_, &inherit, 0);
    // Room for everything a test's child prints while nobody reads.
    CreatePipe(&from_child_, &child_out, &inherit, 1 << 20);
    SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = child_in;
    si.hStdOutput = child_out;
    si.hStdError = stderr_too ? child_out : GetStdHandle(STD_ERROR_HANDLE);
    started_ = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &info_);
    start_error_ = started_ ? 0 : GetLastError();
    CloseHandle(child_in);
    CloseHandle(child_out);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    close_stdin();
    if (started_) {
      if (WaitForSingleObject(info_.hProcess, 3000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
    CloseHandle(from_child_);
  }

  bool started() const { return started_; }
  // Why it did not start: the system's error code.
  DWORD start_error() const { return start_error_; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }

  // One line of the child's stdout, without its line break; empty at its end.
  std::string read_line() {
    std::string line;
    char c;
    DWORD n;
    while (ReadFile(from_child_, &c, 1, &n, nullptr) && n == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // The lines the child has written so far, without their line breaks; never
  // waits. A line still being written comes with a later call.
  std::vector<std::string> lines() {
    DWORD available = 0;
    while (PeekNamedPipe(from_child_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      std::string chunk(available, '\0');
      DWORD n = 0;
      if (!ReadFile(from_child_, chunk.data(), available, &n, nullptr) || n == 0) break;
      partial_.append(chunk.data(), n);
    }
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
      std::string line = partial_.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines_.push_back(std::move(line));
    }
    return lines_;
  }

  void close_stdin() {
    if (to_child_) CloseHandle(to_child_);
    to_child_ = nullptr;
  }

  // Exit code, or -1 when it has not ended within `ms`.
  long wait(DWORD ms) {
    if (WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION info_{};
  BOOL started_ = FALSE;
  DWORD start_error_ = 0;
  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  std::string partial_;
  std::vector<std::string> lines_;
};

// The fixture program beside the running test.
inline std::wstring fixture_program() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"wine_fixture.exe";
}

}  // namespace murmel::wine_test
