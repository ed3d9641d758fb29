// The named mutex and the hand-over pipe of single_instance.h.
#include "platform/windows/single_instance.h"

#include <windows.h>

#include <atomic>
#include <optional>
#include <thread>

#include "lib/json.h"
#include "platform/folders.h"
#include "platform/threads.h"
#include "platform/windows/security.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform::win32 {
namespace {

// Checked after each read is appended, so the text held can pass this by at most one read: 262144
// + 4096 = 266240 bytes.
constexpr std::size_t MAX_MESSAGE = 256 * 1024;
// Limits each transfer on its own, not the whole exchange; hand_over also uses it as the deadline
// for opening the pipe.
constexpr DWORD PIPE_TIME_LIMIT_MS = 5000;
constexpr char ACK = 'k';

// Takes the thread's last error, so call it before anything else can overwrite that.
std::string error_text(const char* what) {
  return std::string("single instance: ") + what + ": " + os_error_text(static_cast<int>(GetLastError()));
}

// One overlapped read or write on `pipe` (opened for overlapped I/O), waited
// for at most `ms`: the bytes moved, or nothing when it failed or took too long.
std::optional<DWORD> transfer(HANDLE pipe, bool write, void* data, DWORD size, HANDLE event, DWORD ms) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  ResetEvent(event);
  DWORD moved = 0;
  BOOL ok = write ? WriteFile(pipe, data, size, &moved, &overlapped) : ReadFile(pipe, data, size, &moved, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(event, ms) != WAIT_OBJECT_0) {
      // Cancelling is only a request. Without the blocking wait after it, the system could still
      // write to overlapped and the caller's buffer once their stack frames are gone.
      CancelIoEx(pipe, &overlapped);
      GetOverlappedResult(pipe, &overlapped, &moved, TRUE);  // the buffer is ours again
      return std::nullopt;
    }
    ok = GetOverlappedResult(pipe, &overlapped, &moved, FALSE);
  }
  if (!ok) return std::nullopt;
  return moved;
}

// Takes over the claimed mutex and serves one client after another on a single pipe instance, on
// its own thread. Until start succeeds no thread runs, and the destructor has only the mutex to
// give up.
class PipeListener final : public InstanceListener {
 public:
  PipeListener(HANDLE mutex, std::wstring pipe_name, std::function<void(SecondStart)> handler)
      : mutex_(mutex), pipe_name_(std::move(pipe_name)), handler_(std::move(handler)),
        stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeListener() override {
    // A manual-reset event stays set, so a stop that comes while a client is being served is still
    // seen at the next wait. The join lasts until that exchange and its handler are done.
    SetEvent(stop_.get());
    if (thread_.joinable()) thread_.join();
    // Only the owning thread can release a mutex, so destroy the listener on the thread that made
    // the claim.
    ReleaseMutex(mutex_.get());
  }

  Status start() {
    auto security = owner_only_security(false);
    if (!security) return fail("single instance: the hand-over pipe cannot be made: " + security.error());
    security_ = std::move(*security);
    // Made here and not in serve, so that start can report a name already taken; serve then owns
    // the handle.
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
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, security_.attributes());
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
        // stop_ comes first because the wait reports the lowest signalled index: a stop wins over
        // a client that connects at the same time.
        const HANDLE events[2] = {stop_.get(), connected.get()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
          CancelIo(pipe.get());
          return;
        }
        DWORD ignored;
        ok = GetOverlappedResult(pipe.get(), &overlapped, &ignored, FALSE);
      } else if (!ok && GetLastError() == ERROR_PIPE_CONNECTED) {
        // The client opened the pipe before ConnectNamedPipe was called, so the connection already
        // stands and there is nothing to wait for.
        ok = TRUE;
      }
      if (ok) take_hand_over(pipe.get(), connected.get());
      DisconnectNamedPipe(pipe.get());
    }
  }

  // Reads one message up to its line break, acknowledges it and hands it on.
  // The acknowledgement is left to the client to read: the pipe is
  // disconnected (which drops what is unread) only once the client closed its
  // end. A silent client cannot hold the listener for long.
  void take_hand_over(HANDLE pipe, HANDLE event) {
    std::string message;
    char buffer[4096];
    for (;;) {
      const auto got = transfer(pipe, false, buffer, sizeof buffer, event, PIPE_TIME_LIMIT_MS);
      if (!got || *got == 0) return;
      message.append(buffer, *got);
      if (message.size() > MAX_MESSAGE) return;
      if (message.back() == '\n') break;
    }
    SecondStart start;
    auto read = read_json(message);
    if (!read) return;
    const Json& parsed = *read;
    if (!parsed.is_object() || !parsed.contains("args") || !parsed.contains("cwd")) return;
    // get throws when args is not a list of strings or cwd is not a string; such a message is
    // dropped and the listener goes on.
    try {
      start.args = parsed.at("args").get<std::vector<std::string>>();
      start.cwd = parsed.at("cwd").get<std::string>();
    } catch (const std::exception&) {
      return;
    }
    char ack = ACK;
    // Sent before the handler runs, so the later start does not wait for the handler's work. If it
    // cannot be sent, the handler is not called, and the client counts the hand-over as failed
    // too.
    if (transfer(pipe, true, &ack, 1, event, PIPE_TIME_LIMIT_MS) != DWORD(1)) return;
    if (handler_) handler_(std::move(start));
    char rest;
    transfer(pipe, false, &rest, 1, event, PIPE_TIME_LIMIT_MS);  // ends when the client closes its end
  }

  Handle mutex_;
  std::wstring pipe_name_;
  OwnerOnlySecurity security_;
  std::function<void(SecondStart)> handler_;
  Handle stop_;
  std::thread thread_;
};

// Sends nothing to a server that does not run as this user.
Status check_server_user(HANDLE pipe) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid)) return fail(error_text("the first instance cannot be identified"));
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return fail(error_text("the first instance cannot be identified"));
  auto server = process_user_sid_text(process.get());
  auto self = user_sid_text();
  if (!server || !self) return fail("single instance: the first instance cannot be identified: " +
                                    (server ? self.error() : server.error()));
  if (*server != *self) return fail("single instance: the hand-over pipe belongs to another user");
  return {};
}

// Retries only the opening of the pipe, for about five seconds. Once it is open, the server's user
// is checked, the message goes out as one line and the acknowledgement is awaited; a failure in
// any of these steps is final.
Status hand_over(const std::wstring& pipe_name, const SecondStart& start) {
  Json message = Json::object();
  message["args"] = start.args;
  message["cwd"] = start.cwd;
  std::string text = to_json_text(message) + "\n";
  const ULONGLONG end = GetTickCount64() + PIPE_TIME_LIMIT_MS;
  for (;;) {
    // SECURITY_IDENTIFICATION lets the server learn who the client is, but not act in its name.
    Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) {
      if (auto same = check_server_user(pipe.get()); !same) return same;
      Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (transfer(pipe.get(), true, text.data(), DWORD(text.size()), event.get(), PIPE_TIME_LIMIT_MS) !=
          DWORD(text.size()))
        return fail(error_text("hand-over failed"));
      char ack = 0;
      if (transfer(pipe.get(), false, &ack, 1, event.get(), PIPE_TIME_LIMIT_MS) != DWORD(1) || ack != ACK)
        return fail("single instance: the first instance did not take the hand-over");
      return {};
    }
    // The first instance is between two clients or not listening yet.
    if (GetTickCount64() >= end) return fail(error_text("the first instance does not answer"));
    // Busy means the pipe exists but is serving another client, so wait up to 200 ms for it to
    // come free. WaitNamedPipeW returns at once when no pipe exists, hence the plain sleep
    // otherwise.
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(pipe_name.c_str(), 200);
    else Sleep(50);
  }
}

}  // namespace

Result<InstanceNames> instance_names(const std::string& app_id, unsigned long session) {
  auto sid = user_sid_text();
  if (!sid) return fail(sid.error());
  const std::wstring name = widen(app_id) + L".instance." + *sid;
  return InstanceNames{L"Local\\" + name, L"\\\\.\\pipe\\" + name + L"." + std::to_wstring(session)};
}

Result<InstanceClaim> claim_single_instance(const std::string& app_id, const SecondStart& start,
                                            std::function<void(SecondStart)> on_second_start,
                                            std::unique_ptr<InstanceListener>& listener) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return fail(error_text("the session is unknown"));
  auto names = instance_names(app_id, session);
  if (!names) return fail(names.error());
  HANDLE mutex = CreateMutexW(nullptr, TRUE, names->mutex.c_str());
  if (!mutex) return fail(error_text("the instance mutex cannot be made"));
  // CreateMutexW also succeeds when the name exists, and only the last error tells the two apart;
  // no other system call may come in between.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Closed before the hand-over, so that this process does not keep the name alive while it
    // waits for the first instance.
    CloseHandle(mutex);
    if (auto sent = hand_over(names->pipe, start); !sent) return fail(sent.error());
    return InstanceClaim::HandedOver;
  }
  auto made = std::make_unique<PipeListener>(mutex, names->pipe, std::move(on_second_start));
  // On failure made is destroyed on return, which releases the mutex; listener is left untouched.
  if (auto started = made->start(); !started) return fail(started.error());
  listener = std::move(made);
  return InstanceClaim::First;
}

}  // namespace murmel::platform::win32
