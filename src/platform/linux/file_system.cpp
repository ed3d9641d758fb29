// The file layer on POSIX: descriptors, stat and the permission bits.
#include "platform/file_system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/folders.h"

namespace murmel::platform {

namespace fs = std::filesystem;

namespace {

std::string last_error() { return os_error_text(errno); }

bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

int fd_of(NativeFile file) { return static_cast<int>(file); }

std::int64_t millis(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileKind::Regular
              : S_ISDIR(st.st_mode) ? FileKind::Directory
              : S_ISLNK(st.st_mode) ? FileKind::Symlink
                                    : FileKind::Other;
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mtime_ms = millis(st.st_mtim);
  info.atime_ms = millis(st.st_atim);
  info.ctime_ms = millis(st.st_ctim);
  info.mode = st.st_mode;
  info.uid = st.st_uid;
  info.gid = st.st_gid;
  info.dev = static_cast<std::uint64_t>(st.st_dev);
  info.ino = static_cast<std::uint64_t>(st.st_ino);
  info.nlink = static_cast<std::uint64_t>(st.st_nlink);
  return info;
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<NativeFile> open(const fs::path& path, const OpenOptions& o) override {
    const bool w = o.write || o.append;
    int flags = (o.read && w) ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
    if (o.append) flags |= O_APPEND;
    if (o.truncate) flags |= O_TRUNC;
    if (o.create_new)
      flags |= O_CREAT | O_EXCL;
    else if (o.create)
      flags |= O_CREAT;
    if (!o.follow_last_link) flags |= O_NOFOLLOW;
    // A FIFO would block the open until a writer comes; the type is checked
    // on the open descriptor, so nothing can be swapped in between.
    if (o.regular_only) flags |= O_NONBLOCK;
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(o.mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(last_error());
    if (o.regular_only) {
      struct stat st;
      Status refused;
      if (::fstat(fd, &st) != 0)
        refused = fail(last_error());
      else if (S_ISDIR(st.st_mode))
        refused = fail(os_error_text(EISDIR));
      else if (!S_ISREG(st.st_mode))
        refused = fail(NOT_A_REGULAR_FILE);
      else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refused = fail(last_error());
      if (!refused) {
        ::close(fd);
        return fail(refused.error());
      }
    }
    return static_cast<NativeFile>(fd);
  }

  Result<std::size_t> read(NativeFile file, std::span<std::uint8_t> into) override {
    for (;;) {
      const ssize_t n = ::read(fd_of(file), into.data(), into.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(last_error());
    }
  }

  Result<std::size_t> write(NativeFile file, std::span<const std::uint8_t> data) override {
    for (;;) {
      const ssize_t n = ::write(fd_of(file), data.data(), data.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return fail(os_error_text(EIO));  // no progress: never loop on it
      if (errno != EINTR) return fail(last_error());
    }
  }

  Status sync(NativeFile file) override {
    if (::fsync(fd_of(file)) != 0) return fail(last_error());
    return {};
  }

  Status close(NativeFile file) override {
    // After EINTR the descriptor is gone on Linux: closing again could hit another.
    if (::close(fd_of(file)) != 0 && errno != EINTR) return fail(last_error());
    return {};
  }

  Status rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_error());
    return {};
  }
};

}  // namespace

FileSystem& FileSystem::Default() {
  static PosixFileSystem posix;
  return posix;
}

Result<std::uint64_t> File::seek(std::int64_t offset, Seek whence) {
  const int w = whence == Seek::Start ? SEEK_SET : whence == Seek::Current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(fd_of(native_), static_cast<off_t>(offset), w);
  if (at < 0) return fail(last_error());
  return static_cast<std::uint64_t>(at);
}

Status File::truncate(std::uint64_t length) {
  if (::ftruncate(fd_of(native_), static_cast<off_t>(length)) != 0) return fail(last_error());
  return {};
}

Result<FileInfo> File::info() const {
  struct stat st;
  if (::fstat(fd_of(native_), &st) != 0) return fail(last_error());
  return info_of(st);
}

Status File::set_permissions(std::uint32_t mode) {
  if (::fchmod(fd_of(native_), static_cast<mode_t>(mode & 07777)) != 0) return fail(last_error());
  return {};
}

Status File::copy_owner_from(const fs::path& other) {
  if (has_nul(other)) return fail(NUL_IN_PATH);
  struct stat want, have;
  if (::stat(other.c_str(), &want) != 0 || ::fstat(fd_of(native_), &have) != 0) return fail(last_error());
  if (want.st_uid == have.st_uid && want.st_gid == have.st_gid) return {};
  if (::fchown(fd_of(native_), want.st_uid, want.st_gid) != 0)
    return fail(errno == EPERM ? os_error_text(EACCES) : last_error());
  return {};
}

Result<FileInfo> path_info(const fs::path& path, bool follow_links) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  struct stat st;
  if ((follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return fail(last_error());
  return info_of(st);
}

Status create_directory(const fs::path& path, std::uint32_t mode) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return fail(last_error());
  return {};
}

Status create_directories(const fs::path& path, Access access) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(os_error_text(EEXIST));
  }
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path)
    if (auto ok = create_directories(parent, access); !ok) return ok;
  if (::mkdir(path.c_str(), access == Access::OwnerOnly ? 0700 : 0755) != 0 && errno != EEXIST)
    return fail(last_error());
  return {};
}

Result<bool> restrict_to_owner(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(last_error());
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return false;
  if (::chmod(path.c_str(), st.st_mode & 07700) != 0) return fail(last_error());
  return true;
}

Status remove_file(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (::unlink(path.c_str()) != 0) return fail(last_error());
  return {};
}

Status remove_directory(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (::rmdir(path.c_str()) != 0) return fail(last_error());
  return {};
}

Status truncate_path(const fs::path& path, std::uint64_t length) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (::truncate(path.c_str(), static_cast<off_t>(length)) != 0) return fail(last_error());
  return {};
}

Result<fs::path> resolve_final_link(const fs::path& path) {
  // As many links in a row as the kernel follows in one path.
  constexpr int MAX_HOPS = 40;
  fs::path at = path;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return at;
    if (hops == MAX_HOPS) return fail(os_error_text(ELOOP));
    const fs::path to = fs::read_symlink(at, ec);
    if (ec) return at;
    at = to.is_absolute() ? to : at.parent_path() / to;
  }
}

Status check_writable(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) return fail(os_error_text(EACCES));
  return {};
}

std::uint64_t current_process_id() { return static_cast<std::uint64_t>(::getpid()); }

bool process_running(std::uint64_t id) {
  if (id == 0 || id > static_cast<std::uint64_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace murmel::platform
