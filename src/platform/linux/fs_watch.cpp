#include "platform/fs_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>

#include "platform/folders.h"
#include "platform/threads.h"

namespace murmel {

namespace fs = std::filesystem;

struct FsWatch {
  int inotify = -1;
  int stop = -1;  // eventfd that ends the thread
  std::map<int, fs::path> watched;  // descriptor -> path
  std::thread thread;

  FsWatch() = default;
  FsWatch(const FsWatch&) = delete;
  FsWatch& operator=(const FsWatch&) = delete;
  ~FsWatch() {
    if (thread.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(stop, &one, sizeof one);
      thread.join();
    }
    if (inotify >= 0) ::close(inotify);
    if (stop >= 0) ::close(stop);
  }
};

namespace {

constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF;

const char* kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return "create";
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return "remove";
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "rename";
  return "modify";
}

void report(int inotify, int stop, const std::map<int, fs::path>& watched, const FsWatchCallback& callback) {
  alignas(inotify_event) char buf[8192];
  for (;;) {
    pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    const ssize_t n = ::read(inotify, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_IGNORED) continue;
      auto it = watched.find(e->wd);
      if (it == watched.end()) continue;
      const fs::path p = e->len ? it->second / e->name : it->second;
      try {
        callback(kind_of(e->mask), {p.string()});
      } catch (...) {
        // A failed delivery loses one event, not the watch.
      }
    }
  }
}

}  // namespace

Result<std::shared_ptr<FsWatch>> start_fs_watch(const std::vector<fs::path>& paths, bool recursive) {
  auto w = std::make_shared<FsWatch>();
  w->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (w->inotify < 0) return fail(platform::os_error_text(errno));
  w->stop = ::eventfd(0, EFD_CLOEXEC);
  if (w->stop < 0) return fail(platform::os_error_text(errno));
  auto add = [&](const fs::path& p) -> Status {
    const int wd = ::inotify_add_watch(w->inotify, p.c_str(), WATCH_MASK);
    if (wd < 0) return fail(platform::os_error_text(errno));
    w->watched[wd] = p;
    return {};
  };
  for (const auto& p : paths) {
    if (auto s = add(p); !s) return fail(s.error());
    std::error_code ec;
    if (!recursive || !fs::is_directory(p, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        if (auto s = add(it->path()); !s) return fail(s.error());
  }
  return w;
}

void run_fs_watch(const std::shared_ptr<FsWatch>& watch, FsWatchCallback callback) {
  // The thread reads only what the destructor keeps alive until it has joined.
  watch->thread = platform::spawn_joinable(
      [inotify = watch->inotify, stop = watch->stop, watched = watch->watched, callback = std::move(callback)] {
        report(inotify, stop, watched, callback);
      });
}

}  // namespace murmel
