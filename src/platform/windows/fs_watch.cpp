// Watching files and folders on Windows: ReadDirectoryChangesW on each
// watched folder (a watched file is its folder, filtered to its name), all
// waited for by one thread together with the event that stops it.
#include "platform/fs_watch.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <thread>

#include "lib/utf8.h"
#include "platform/folders.h"
#include "platform/threads.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

constexpr DWORD CHANGES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
// One wait covers at most this many handles, the stop event among them.
constexpr std::size_t MAX_WATCHED = MAXIMUM_WAIT_OBJECTS - 1;

// One watched folder with its directory handle, its event and the read in flight. The system
// writes into overlapped and buffer while a read is pending, so the object must stay at one
// address, hence the unique_ptr in FsWatch and the deleted copies.
struct Folder {
  HANDLE handle = INVALID_HANDLE_VALUE;
  fs::path path;
  std::optional<std::wstring> only;  // a watched file: its name
  bool subtree = false;
  OVERLAPPED overlapped{};
  // Aligned because ReadDirectoryChangesW asks for a DWORD-aligned buffer, and deliver reads the
  // records in place.
  alignas(DWORD) std::byte buffer[32 * 1024];
  bool pending = false;

  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (handle != INVALID_HANDLE_VALUE) {
      // Cancelling only requests the end of the read. The blocking GetOverlappedResult waits until
      // the system has finished with buffer and overlapped, which are freed right after.
      if (pending && CancelIoEx(handle, &overlapped)) {
        DWORD ignored = 0;
        GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
      }
      CloseHandle(handle);
    }
    if (overlapped.hEvent) CloseHandle(overlapped.hEvent);
  }

  // Starts the next asynchronous read. The event is manual-reset, so a completed read leaves it
  // signalled until it is reset here. The result is kept in pending, which tells the destructor
  // whether there is a read to cancel.
  bool listen() {
    ResetEvent(overlapped.hEvent);
    pending = ReadDirectoryChangesW(handle, buffer, sizeof buffer, subtree, CHANGES, nullptr, &overlapped, nullptr);
    return pending;
  }
};

const char* kind_of(DWORD action) {
  switch (action) {
    case FILE_ACTION_ADDED: return "create";
    case FILE_ACTION_REMOVED: return "remove";
    // The system records a rename as two actions, so one rename inside a watched folder gives two
    // "rename" events, first the old name and then the new.
    case FILE_ACTION_RENAMED_OLD_NAME:
    case FILE_ACTION_RENAMED_NEW_NAME: return "rename";
    default: return "modify";
  }
}

}  // namespace

struct FsWatch {
  std::vector<std::unique_ptr<Folder>> folders;
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;

  FsWatch() = default;
  FsWatch(const FsWatch&) = delete;
  FsWatch& operator=(const FsWatch&) = delete;
  // The thread must be stopped and joined before the folders and the stop event it uses are
  // released. A watch that was never run has no thread and only closes its handles.
  ~FsWatch() {
    if (thread.joinable()) {
      SetEvent(stop);
      thread.join();
    }
    folders.clear();
    if (stop) CloseHandle(stop);
  }

  void report(const FsWatchCallback& callback) {
    // The stop event takes slot 0, so folder i waits in slot i + 1: a wake at WAIT_OBJECT_0 + 3
    // belongs to folders[2]. When several are signalled the lowest slot is returned, so stopping
    // wins over pending changes.
    std::vector<HANDLE> waits{stop};
    for (auto& f : folders) {
      f->listen();
      waits.push_back(f->overlapped.hEvent);
    }
    for (;;) {
      const DWORD woke = WaitForMultipleObjects(DWORD(waits.size()), waits.data(), FALSE, INFINITE);
      if (woke == WAIT_OBJECT_0 || woke < WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + waits.size()) return;
      Folder& f = *folders[woke - WAIT_OBJECT_0 - 1];
      DWORD bytes = 0;
      f.pending = false;
      // Zero bytes means the buffer holds no records to walk. Delivery comes before the next
      // listen because that read reuses the same buffer.
      if (GetOverlappedResult(f.handle, &f.overlapped, &bytes, FALSE) && bytes > 0) deliver(f, callback);
      // A folder that can no longer be read (removed) stays silent.
      if (!f.listen()) waits[woke - WAIT_OBJECT_0] = stop;
    }
  }

  static void deliver(const Folder& f, const FsWatchCallback& callback) {
    for (DWORD at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(f.buffer + at);
      // FileNameLength counts bytes and the name has no terminator: 10 bytes make a name of 5
      // characters.
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (!f.only || name == *f.only) {
        try {
          callback(kind_of(info->Action), {path_text(f.path / name)});
        } catch (...) {
          // A failed delivery loses one event, not the watch.
        }
      }
      if (!info->NextEntryOffset) return;
      // NextEntryOffset is relative to the current record, so it is added up; zero marks the last
      // one.
      at += info->NextEntryOffset;
    }
  }
};

// Opens every path but reads nothing yet; changes are read once run_fs_watch has started the
// thread. On an early failure the owners release what was already opened.
Result<std::shared_ptr<FsWatch>> start_fs_watch(const std::vector<fs::path>& paths, bool recursive) {
  if (paths.size() > MAX_WATCHED) return fail("too many paths to watch at once (" + std::to_string(MAX_WATCHED) + " at most)");
  auto w = std::make_shared<FsWatch>();
  if (!w->stop) return fail(platform::os_error_text(int(GetLastError())));
  for (const auto& p : paths) {
    auto f = std::make_unique<Folder>();
    std::error_code ec;
    const bool folder = fs::is_directory(p, ec);
    if (!folder && !fs::exists(p, ec)) return fail(platform::os_error_text(ERROR_FILE_NOT_FOUND));
    f->path = folder ? p : p.parent_path();
    if (!folder) f->only = p.filename().native();
    f->subtree = folder && recursive;
    // Backup semantics are needed to open a folder at all, and the sharing flags let others go on
    // writing, renaming and deleting there.
    f->handle = CreateFileW(f->path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (f->handle == INVALID_HANDLE_VALUE) return fail(platform::os_error_text(int(GetLastError())));
    f->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!f->overlapped.hEvent) return fail(platform::os_error_text(int(GetLastError())));
    w->folders.push_back(std::move(f));
  }
  return w;
}

// Call it once per watch, since assigning over a joinable std::thread ends the process. The lambda
// holds a plain pointer because a shared one would keep the watch alive from its own thread, and
// the destructor that stops it would not run.
void run_fs_watch(const std::shared_ptr<FsWatch>& watch, FsWatchCallback callback) {
  // The destructor joins the thread before the folders it reads go.
  FsWatch* w = watch.get();
  watch->thread = platform::spawn_joinable([w, callback = std::move(callback)] { w->report(callback); });
}

}  // namespace murmel
