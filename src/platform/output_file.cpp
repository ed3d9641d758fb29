#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/folders.h"

namespace murmel {

namespace fs = std::filesystem;

Result<OutputFile> OutputFile::open_truncated(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail(platform::os_error_text(errno));
  return OutputFile(fd, path);
}

Result<OutputFile> OutputFile::create_beside(const fs::path& final_path) {
  static std::atomic<unsigned> counter{0};
  for (int tries = 0;; ++tries) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path tmp = final_path.parent_path() /
                         (".murmel-download-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) +
                          "-" + std::to_string(counter++));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return OutputFile(fd, tmp);
    if (errno != EEXIST || tries >= 16) return fail(platform::os_error_text(errno));
  }
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status OutputFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(platform::os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status OutputFile::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0 && errno != EINTR) return fail(platform::os_error_text(errno));
  return {};
}

Status OutputFile::commit_as(const fs::path& final_path) {
  Status done = ::fsync(fd_) == 0 ? Status{} : fail(platform::os_error_text(errno));
  if (auto closed = close(); done && !closed) done = closed;
  if (done && ::rename(path_.c_str(), final_path.c_str()) != 0) done = fail(platform::os_error_text(errno));
  if (!done) ::unlink(path_.c_str());
  return done;
}

void OutputFile::discard() {
  (void)close();
  ::unlink(path_.c_str());
}

}  // namespace murmel
