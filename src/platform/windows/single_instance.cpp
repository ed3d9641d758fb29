// The named mutex and the hand-over pipe of single_instance.h.
#include "platform/windows/single_instance.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "lib/json.h"
#include "platform/folders.h"
#include "platform/threads.h"
#include "platform/windows/security.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform::win32 {
namespace {

constexpr std::size_t MAX_MESSAGE = 256 * 1024;
constexpr DWORD PIPE_TIME_LIMIT_MS = 5000;

std::string error_text(const char* what) {
  return std::string("single instance: ") + what + ": " + os_error_text(static_cast<int>(GetLastError()));
}

bool write_all(HANDLE pipe, const std::string& data) {
  DWORD written = 0;
  return WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
}

class PipeListener final : public InstanceListener {
 public:
  PipeListener(HANDLE mutex, std::wstring pipe_name, std::function<void(SecondStart)> handler)
      : mutex_(mutex), pipe_name_(std::move(pipe_name)), handler_(std::move(handler)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeListener() override {
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
    ReleaseMutex(mutex_.get());
  }

  Status start() {
    HANDLE first = make_pipe(true);
    if (!first) return fail(error_text("the hand-over pipe cannot be made"));
    thread_ = spawn_joinable([this, first] { serve(first); });
    return {};
  }

 private:
  HANDLE make_pipe(bool first) {
    HANDLE pipe = CreateNamedPipeW(pipe_name_.c_str(),
                                   PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
  }

  void serve(HANDLE first) {
    Handle pipe(first);
    Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = connected.get();
      ResetEvent(connected.get());
      BOOL ok = ConnectNamedPipe(pipe.get(), &overlapped);
      if (!ok && GetLastError() == ERROR_IO_PENDING) {
        const HANDLE events[2] = {stop_.get(), connected.get()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
          CancelIo(pipe.get());
          return;
        }
        DWORD ignored;
        ok = GetOverlappedResult(pipe.get(), &overlapped, &ignored, FALSE);
      } else if (!ok && GetLastError() == ERROR_PIPE_CONNECTED) {
        ok = TRUE;
      }
      if (ok) take_hand_over(pipe.get(), connected.get());
      DisconnectNamedPipe(pipe.get());
    }
  }

  // Reads one message up to the client's end of writing, acknowledges it and
  // hands it on. A silent client cannot hold the listener for long.
  void take_hand_over(HANDLE pipe, HANDLE event) {
    std::string message;
    char buffer[4096];
    for (;;) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = event;
      ResetEvent(event);
      DWORD got = 0;
      BOOL ok = ReadFile(pipe, buffer, sizeof buffer, &got, &overlapped);
      if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event, PIPE_TIME_LIMIT_MS) != WAIT_OBJECT_0) {
          CancelIo(pipe);
          return;
        }
        ok = GetOverlappedResult(pipe, &overlapped, &got, FALSE);
      }
      if (!ok || got == 0) return;
      message.append(buffer, got);
      if (message.size() > MAX_MESSAGE) return;
      if (message.back() == '\n') break;  // the client's message ends with a line break
    }
    SecondStart start;
    auto read = read_json(message);
    if (!read) return;
    const Json& parsed = *read;
    if (!parsed.is_object() || !parsed.contains("args") || !parsed.contains("cwd")) return;
    try {
      start.args = parsed.at("args").get<std::vector<std::string>>();
      start.cwd = parsed.at("cwd").get<std::string>();
    } catch (const std::exception&) {
      return;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD written = 0;
    if (!WriteFile(pipe, "k", 1, &written, &overlapped) && GetLastError() == ERROR_IO_PENDING)
      WaitForSingleObject(event, PIPE_TIME_LIMIT_MS);
    if (handler_) handler_(std::move(start));
  }

  Handle mutex_;
  std::wstring pipe_name_;
  std::function<void(SecondStart)> handler_;
  Handle stop_;
  std::thread thread_;
};

Status hand_over(const std::wstring& pipe_name, const SecondStart& start) {
  Json message = Json::object();
  message["args"] = start.args;
  message["cwd"] = start.cwd;
  const std::string text = to_json_text(message) + "\n";
  const ULONGLONG end = GetTickCount64() + PIPE_TIME_LIMIT_MS;
  for (;;) {
    Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (pipe.get()) {
      if (!write_all(pipe.get(), text)) return fail(error_text("hand-over failed"));
      char ack = 0;
      DWORD got = 0;
      ReadFile(pipe.get(), &ack, 1, &got, nullptr);  // until the first instance took it
      return {};
    }
    // The first instance is between two clients or not listening yet.
    if (GetTickCount64() >= end) return fail(error_text("the first instance does not answer"));
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(pipe_name.c_str(), 200);
    else Sleep(50);
  }
}

}  // namespace

Result<InstanceClaim> claim_single_instance(const std::string& app_id, const SecondStart& start,
                                            std::function<void(SecondStart)> on_second_start,
                                            std::unique_ptr<InstanceListener>& listener) {
  auto sid = user_sid_text();
  if (!sid) return fail(sid.error());
  const std::wstring name = widen(app_id) + L".instance." + *sid;
  HANDLE mutex = CreateMutexW(nullptr, TRUE, (L"Local\\" + name).c_str());
  if (!mutex) return fail(error_text("the instance mutex cannot be made"));
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + name;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    if (auto sent = hand_over(pipe_name, start); !sent) return fail(sent.error());
    return InstanceClaim::HandedOver;
  }
  auto made = std::make_unique<PipeListener>(mutex, pipe_name, std::move(on_second_start));
  if (auto started = made->start(); !started) return fail(started.error());
  listener = std::move(made);
  return InstanceClaim::First;
}

}  // namespace murmel::platform::win32
