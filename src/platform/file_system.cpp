// The portable half of the file layer: the seam's plumbing and whatever is
// built from the seam's operations. The system calls are in linux/file_system.cpp.
#include "platform/file_system.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <utility>

#include "lib/utf8.h"
#include "platform/folders.h"

namespace murmel::platform {

namespace fs = std::filesystem;

namespace {

// Null selects the default file system. The pointer owns nothing, so an installed object must
// outlive each call that can still reach it.
std::atomic<FileSystem*> installed{nullptr};

// A C-style system call stops at the first NUL and would act on a shorter, different path.
bool has_nul(const fs::path& path) { return path.native().find('\0') != fs::path::string_type::npos; }

}  // namespace

FileSystem& file_system() {
  FileSystem* fs = installed.load(std::memory_order_acquire);
  return fs ? *fs : FileSystem::Default();
}

// Each scope remembers the one it displaced, so nested scopes must end in reverse order; an outer
// scope ending first would be reinstalled by the inner one.
ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(installed.exchange(&fs)) {}
ScopedFileSystem::~ScopedFileSystem() { installed.store(previous_); }

// --- File ------------------------------------------------------------------

File::File(File&& other) noexcept : native_(std::exchange(other.native_, INVALID_FILE)) {}

// Closes the handle held so far and drops that result. Without the self check, a self-move would
// close the file it is meant to keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    native_ = std::exchange(other.native_, INVALID_FILE);
  }
  return *this;
}

// A close error is lost here; code that must know whether its data arrived calls close() itself
// first.
File::~File() { (void)close(); }

Result<File> File::open(const fs::path& path, const OpenOptions& options) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  auto native = file_system().open(path, options);
  if (!native) return fail(native.error());
  return File(*native);
}

Result<std::size_t> File::read_some(std::span<std::uint8_t> into) { return file_system().read(native_, into); }

Status File::write_all(std::span<const std::uint8_t> data) {
  // One write may take only part of the data: if 4 of 10 bytes go out, the next round offers the
  // other 6.
  while (!data.empty()) {
    auto n = file_system().write(native_, data);
    if (!n) return fail(n.error());
    data = data.subspan(*n);
  }
  return {};
}

Status File::write_all(std::string_view data) {
  return write_all(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Status File::sync() { return file_system().sync(native_); }

Status File::close() {
  if (native_ == INVALID_FILE) return {};
  // The handle is forgotten before the result is known, so even after a failed close a second call
  // does nothing and can't hit a reused handle.
  return file_system().close(std::exchange(native_, INVALID_FILE));
}

// --- Whole files -------------------------------------------------------------

Result<std::vector<std::uint8_t>> read_regular_file(const fs::path& path, std::uint64_t limit) {
  OpenOptions options;
  options.regular_only = true;
  auto file = File::open(path, options);
  if (!file) return fail(file.error());
  auto info = file->info();
  if (!info) return fail(info.error());
  // Checked before the reserve, so an oversized file costs no memory. A file of exactly `limit`
  // bytes passes.
  if (info->size > limit) return fail(os_error_text(std::make_error_code(std::errc::file_too_large)));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(info->size));
  std::uint8_t buf[65536];
  for (;;) {
    auto n = file->read_some(buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    // The file may have grown since it was measured.
    if (out.size() + *n > limit) return fail(os_error_text(std::make_error_code(std::errc::file_too_large)));
    out.insert(out.end(), buf, buf + *n);
  }
  return out;
}

// The temporary sits in the target's own folder so that a later rename needn't cross file systems.
// Its name carries the process id, which remove_stale_temporaries reads back; the counter
// separates threads that see the same clock value.
Result<Temporary> create_temporary_beside(const fs::path& final_path, std::string_view kind, Access access) {
  static std::atomic<unsigned> counter{0};
  OpenOptions options;
  options.read = false;
  options.write = true;
  options.create_new = true;
  options.mode = access == Access::OwnerOnly ? 0600 : 0644;
  for (int tries = 0;; ++tries) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path tmp = final_path.parent_path() /
                   (".murmel-" + std::string(kind) + "-" + std::to_string(current_process_id()) + "-" +
                    std::to_string(stamp) + "-" + std::to_string(counter++));
    auto file = File::open(tmp, options);
    if (file) return Temporary{std::move(*file), std::move(tmp)};
    if (tries >= 16 || !path_info(tmp, false)) return fail(file.error());  // retried only on a name clash
  }
}

Status check_replaceable(const fs::path& path) {
  auto info = path_info(path);
  // A path whose info can't be had passes, which lets write_file_atomic create a new file.
  if (!info || info->kind == FileKind::Regular) return {};
  if (info->kind == FileKind::Directory) return fail(os_error_text(std::make_error_code(std::errc::is_a_directory)));
  return fail(NOT_A_REGULAR_FILE);
}

// Fills and syncs a temporary, then renames it over the target, so readers find either the old
// content or the new. `access` decides the mode only for a new file.
Status write_file_atomic(const fs::path& path, std::string_view content, Access access) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  // A link is written through: the file it leads to is replaced, the link stays.
  const auto resolved = resolve_final_link(path);
  if (!resolved) return fail(resolved.error());
  const fs::path& target = *resolved;
  // A FIFO or a device behind a link stays what it is.
  if (auto ok = check_replaceable(target); !ok) return ok;
  // A file the caller may not write stays, as an in-place write would leave it.
  if (auto ok = check_writable(target); !ok) return ok;
  auto tmp = create_temporary_beside(target, "write", access);
  if (!tmp) return fail(tmp.error());
  Status done;
  // A rewrite keeps the file's owner and group (before the mode: a change of
  // owner may clear the set-id bits), then its mode.
  if (auto existing = path_info(target); existing && existing->kind == FileKind::Regular) {
    done = tmp->file.copy_owner_from(target);
    // The mask keeps the permission, set-id and sticky bits and drops any file type bits.
    if (done) done = tmp->file.set_permissions(existing->mode & 07777);
  }
  if (done) done = tmp->file.write_all(content);
  // Synced before the rename; otherwise a system crash could leave the final name on incomplete
  // data.
  if (done) done = tmp->file.sync();
  // Closes even after a failure, but the earlier error wins.
  if (auto closed = tmp->file.close(); done && !closed) done = closed;
  if (done) done = file_system().rename(tmp->path, target);
  if (!done) (void)remove_file(tmp->path);
  return done;
}

void remove_stale_temporaries(const fs::path& folder, std::string_view kind, int depth) {
  const std::string prefix = ".murmel-" + std::string(kind) + "-";
  std::error_code ec;
  auto visit = [&](const fs::directory_entry& entry) {
    const std::string name = path_text(entry.path().filename());
    if (!name.starts_with(prefix)) return;
    std::uint64_t pid = 0;
    std::size_t i = prefix.size();
    // Stops before another digit could overflow. An overlong number then leaves a digit where the
    // dash is required, and the entry is skipped.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (UINT64_MAX - 9) / 10; ++i)
      pid = pid * 10 + static_cast<std::uint64_t>(name[i] - '0');
    if (i == prefix.size() || i >= name.size() || name[i] != '-') return;
    std::error_code type_ec;
    if (!entry.is_symlink(type_ec) && !entry.is_regular_file(type_ec)) return;
    // A live process may still be writing its temporary, so only those of ended processes go.
    if (!process_running(pid)) (void)remove_file(entry.path());
  };
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Entries directly in `folder` have depth 0, so `depth` 0 stays out of subfolders and 1 enters
    // one level.
    if (it.depth() >= depth) it.disable_recursion_pending();
    visit(*it);
  }
}

Status rename_path(const fs::path& from, const fs::path& to) {
  if (has_nul(from) || has_nul(to)) return fail(NUL_IN_PATH);
  return file_system().rename(from, to);
}

}  // namespace murmel::platform
