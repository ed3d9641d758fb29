// Single instance on Windows, under Wine: the first claim holds the named
// mutex; a second process's start hands its arguments and working directory
// over the pipe and ends with 0 once the first acknowledged them; once the
// first is gone, a start is first again. The pipe is the user's and the
// session's alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/windows/security.h"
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

unsigned long session() {
  DWORD id = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &id);
  return id;
}

InstanceNames names(unsigned long in_session = session()) {
  auto made = instance_names(APP_ID, in_session);
  EXPECT_TRUE(made) << made.error();
  return made ? *made : InstanceNames{};
}

// Collects the hand-overs the first instance takes.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;
  void take(SecondStart s) {
    std::lock_guard lock(mutex);
    starts.push_back(std::move(s));
    arrived.notify_all();
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 5s, [&] { return starts.size() >= count; });
  }
};

std::unique_ptr<InstanceListener> claim_first(Arrivals& arrivals) {
  std::unique_ptr<InstanceListener> listener;
  auto claim = claim_single_instance(APP_ID, SecondStart{{"first"}, "C:\\"},
                                     [&](SecondStart s) { arrivals.take(std::move(s)); }, listener);
  EXPECT_TRUE(claim) << claim.error();
  EXPECT_TRUE(claim && *claim == InstanceClaim::First);
  return listener;
}

}  // namespace

TEST(WindowsSingleInstance, SecondStartHandsItsArgumentsToTheFirst) {
  Arrivals arrivals;
  auto listener = claim_first(arrivals);
  ASSERT_TRUE(listener);

  for (std::size_t round = 1; round <= 2; ++round) {
    ChildProcess second(second_start_command());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.read_line(), "handed-over");
    EXPECT_EQ(second.wait(10000), 0);
    ASSERT_TRUE(arrivals.wait_for(round));
    const std::vector<std::string> expected = {"second-start", "two words", "Gr\xC3\xBC\xC3\x9F" "e"};
    std::lock_guard lock(arrivals.mutex);
    EXPECT_EQ(arrivals.starts.back().args, expected);
    EXPECT_EQ(arrivals.starts.back().cwd, "C:\\fixture-cwd");
  }

  listener.reset();  // the first instance ends
  ChildProcess later(second_start_command());
  ASSERT_TRUE(later.started());
  EXPECT_EQ(later.read_line(), "first");
  EXPECT_EQ(later.wait(10000), 0);
}

// The acknowledgement reaches a second start that reads it late: the first
// instance does not disconnect (dropping it) before the client is done.
TEST(WindowsSingleInstance, TheAcknowledgementWaitsForASlowReader) {
  Arrivals arrivals;
  auto listener = claim_first(arrivals);
  ASSERT_TRUE(listener);
  HANDLE pipe = CreateFileW(names().pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const std::string message = R"({"args":["slow"],"cwd":"C:\\"})" "\n";
  DWORD moved = 0;
  ASSERT_TRUE(WriteFile(pipe, message.data(), DWORD(message.size()), &moved, nullptr));
  ASSERT_TRUE(arrivals.wait_for(1));
  Sleep(300);
  char ack = 0;
  EXPECT_TRUE(ReadFile(pipe, &ack, 1, &moved, nullptr)) << GetLastError();
  EXPECT_EQ(ack, 'k');
  CloseHandle(pipe);
}

// A first instance that reads the hand-over but never acknowledges it (it
// went away, or it is not ours): the second start says so and fails.
TEST(WindowsSingleInstance, AHandOverWithoutAcknowledgementFails) {
  struct Row {
    const char* answer;  // what the first instance writes back; "": it disconnects at once
    const char* line;
    long code;
  };
  const Row rows[] = {
      {"k", "handed-over", 0},
      {"", "error single instance: the first instance did not take the hand-over", 1},
      {"x", "error single instance: the first instance did not take the hand-over", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    const InstanceNames n = names();
    HANDLE mutex = CreateMutexW(nullptr, TRUE, n.mutex.c_str());
    ASSERT_TRUE(mutex);
    HANDLE pipe = CreateNamedPipeW(n.pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                   nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::thread first([&] {
      if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0 && buffer[got - 1] != '\n') {
      }
      DWORD written = 0;
      if (*row.answer) {
        WriteFile(pipe, row.answer, 1, &written, nullptr);
        ReadFile(pipe, buffer, 1, &got, nullptr);  // until the client closes its end
      }
      DisconnectNamedPipe(pipe);
    });
    ChildProcess second(second_start_command());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.read_line(), row.line);
    EXPECT_EQ(second.wait(10000), row.code);
    first.join();
    CloseHandle(pipe);
    CloseHandle(mutex);
  }
}

// The pipe grants the user alone, and its name is this session's: the same
// user's instance in another session neither meets nor blocks this one.
TEST(WindowsSingleInstance, ThePipeIsTheUsersAndTheSessions) {
  const InstanceNames elsewhere = names(session() + 1);
  HANDLE other = CreateNamedPipeW(elsewhere.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  Arrivals arrivals;
  auto listener = claim_first(arrivals);
  ASSERT_TRUE(listener);
  CloseHandle(other);

  HANDLE pipe = CreateFileW(names().pipe.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor),
            DWORD(ERROR_SUCCESS));
  CloseHandle(pipe);
  ASSERT_TRUE(dacl);
  std::vector<std::wstring> granted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    LPWSTR sid = nullptr;
    ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid);
    granted.emplace_back(sid);
    LocalFree(sid);
  }
  LocalFree(descriptor);
  EXPECT_EQ(granted, std::vector<std::wstring>{*user_sid_text()});
}
