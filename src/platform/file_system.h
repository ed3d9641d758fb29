// The file layer: every file the back end opens, reads, writes, renames or
// removes goes through here, so the system calls live in one backend file
// (linux/file_system.cpp) and tests can make a write fail on demand.
//
// Errors are the system's texts, "<message> (os error N)", with two of our own:
// NUL_IN_PATH for a path holding a NUL byte (the C library would cut it short,
// so every function here refuses it), and NOT_A_REGULAR_FILE when a reader
// or a writer that wants a regular file meets a FIFO, a device or a socket.
//
// Threads: every function may be called from any thread. A File is used by
// one thread at a time (REQUIRES: external synchronization).
//
// Tests: FileSystem is the seam for the operations a full or read-only disk
// makes fail (open, write, sync, rename). ScopedFileSystem installs a
// FileSystemWrapper subclass that overrides just the one operation to fail.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace murmel::platform {

inline constexpr const char* NUL_IN_PATH = "file name contained an unexpected NUL byte";
inline constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";
inline constexpr std::uint64_t NO_SIZE_LIMIT = UINT64_MAX;

// Who may use a new file or folder: its owner only (0600 / 0700 on Linux), or
// everyone may read it (0644 / 0755). The process's umask still applies.
enum class Access { OwnerOnly, Shared };

// An open file of the system: a descriptor on Linux, a HANDLE on Windows.
using NativeFile = std::intptr_t;
inline constexpr NativeFile INVALID_FILE = -1;

enum class FileKind { Regular, Directory, Symlink, Other };

struct FileInfo {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0, atime_ms = 0, ctime_ms = 0;  // since the epoch
  std::uint32_t mode = 0;                                   // type and permission bits as the system gives them
  std::uint32_t uid = 0, gid = 0;
  std::uint64_t dev = 0, ino = 0, nlink = 0;
};

struct OpenOptions {
  bool read = true;
  bool write = false;
  bool append = false;
  bool truncate = false;
  bool create = false;
  bool create_new = false;        // fails when the name exists (also as a link)
  bool follow_last_link = true;   // false: a link at the path's end is refused
  bool regular_only = false;      // refuse anything but a regular file, without blocking on a FIFO
  std::uint32_t mode = 0666;      // permission bits of a created file, before the umask
};

enum class Seek { Start, Current, End };

// The seam. The default (Default()) calls the system; a test subclasses
// FileSystemWrapper and overrides the operation it wants to fail.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<NativeFile> open(const std::filesystem::path& path, const OpenOptions& options) = 0;
  // Up to data.size() bytes at the file's position; 0 at the end.
  virtual Result<std::size_t> read(NativeFile file, std::span<std::uint8_t> into) = 0;
  // Writes some of `data` (at least one byte unless it fails).
  virtual Result<std::size_t> write(NativeFile file, std::span<const std::uint8_t> data) = 0;
  virtual Status sync(NativeFile file) = 0;
  virtual Status close(NativeFile file) = 0;
  // Replaces `to` in one step.
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  static FileSystem& Default();
};

// Forwards everything to `target`.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  Result<NativeFile> open(const std::filesystem::path& path, const OpenOptions& options) override {
    return target_.open(path, options);
  }
  Result<std::size_t> read(NativeFile file, std::span<std::uint8_t> into) override { return target_.read(file, into); }
  Result<std::size_t> write(NativeFile file, std::span<const std::uint8_t> data) override {
    return target_.write(file, data);
  }
  Status sync(NativeFile file) override { return target_.sync(file); }
  Status close(NativeFile file) override { return target_.close(file); }
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.rename(from, to);
  }
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The file system every function of this header uses.
FileSystem& file_system();

// Makes `fs` the file system for the life of this value (tests only; not
// nestable across threads: install it before the threads that should see it).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

// Owns one open file; move-only; closed when dropped.
class File {
 public:
  File() = default;
  explicit File(NativeFile native) : native_(native) {}  // takes ownership of `native`
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  static Result<File> open(const std::filesystem::path& path, const OpenOptions& options);

  bool is_open() const { return native_ != INVALID_FILE; }
  NativeFile native() const { return native_; }

  Result<std::size_t> read_some(std::span<std::uint8_t> into);  // 0 at the end; retries interrupted reads
  Status write_all(std::span<const std::uint8_t> data);           // retries until all is written
  Status write_all(std::string_view data);
  Status sync();
  Status close();  // reports a failed close; the file is closed either way

  Result<std::uint64_t> seek(std::int64_t offset, Seek whence);
  Status truncate(std::uint64_t length);
  Result<FileInfo> info() const;
  Status set_permissions(std::uint32_t mode);  // permission bits only
  // Gives this file the owner and group of the file at `other` (on Windows
  // the owner and primary group of its security descriptor). Where the
  // process may not, it fails with the system's "Permission denied" text, as
  // for a file it may not write.
  Status copy_owner_from(const std::filesystem::path& other);

 private:
  NativeFile native_ = INVALID_FILE;
};

// --- Whole files -----------------------------------------------------------

// The whole content of a regular file, opened without blocking (a FIFO or a
// device is refused with NOT_A_REGULAR_FILE, a folder with the system's text).
// More than `limit` bytes fail with the system's "File too large" text.
Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path,
                                                    std::uint64_t limit = NO_SIZE_LIMIT);

// Replaces the file whole: writes a temporary file in the same folder, syncs
// it and renames it over the target, so a failed write leaves the old file
// and no temporary one. A link at the path is written through: its target is
// replaced and the link stays (a link to nothing makes the file it names).
// Only a regular file is replaced: anything else is refused as
// check_replaceable says. An existing file keeps its owner, group and
// permission bits; a new one gets `access`. A file the caller may not write,
// or whose owner it may not keep, is refused.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content, Access access);

// Whether a file may be renamed over `path`: a missing path or a regular file
// (links followed) may; a folder is refused with the system's "Is a
// directory" text, and a FIFO, a device or a socket with NOT_A_REGULAR_FILE.
Status check_replaceable(const std::filesystem::path& path);

// A new, empty file beside `final_path` under a hidden unique name that
// carries `kind` and this process's id (".murmel-{kind}-{pid}-..."), for
// writing whole and then renaming over `final_path`.
struct Temporary {
  File file;
  std::filesystem::path path;
};
Result<Temporary> create_temporary_beside(const std::filesystem::path& final_path, std::string_view kind,
                                          Access access);

// Removes the files of `folder` and of `depth` levels of its sub-folders (links
// are not followed) that create_temporary_beside made with `kind` for a
// process that no longer runs. Errors are skipped: this is housekeeping.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view kind, int depth);

// --- Paths -------------------------------------------------------------------

// Metadata of the path: following a final link, or of the link itself.
Result<FileInfo> path_info(const std::filesystem::path& path, bool follow_links = true);

// Creates the folder and every missing parent; the folders it creates get
// `access`. An existing folder is left as it is.
Status create_directories(const std::filesystem::path& path, Access access);
// Creates one folder with the given permission bits.
Status create_directory(const std::filesystem::path& path, std::uint32_t mode);

// Takes group and other permissions away from a folder or regular file the
// process owns (never adds any; a link or another's file is left alone).
// Returns whether it had to change anything.
Result<bool> restrict_to_owner(const std::filesystem::path& path);

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
Status remove_file(const std::filesystem::path& path);       // a file or a link, not a folder
Status remove_directory(const std::filesystem::path& path);  // an empty folder
Status truncate_path(const std::filesystem::path& path, std::uint64_t length);
// The path with its final link followed, as often as links lead on (a
// dangling link gives the path it points to). Other paths come back as given.
// A loop, or more links in a row than the system follows, fails with the
// system's error.
Result<std::filesystem::path> resolve_final_link(const std::filesystem::path& path);
// Fails with the system's "Permission denied" text when the file exists and
// this process may not write it.
Status check_writable(const std::filesystem::path& path);

// --- Processes ---------------------------------------------------------------

std::uint64_t current_process_id();
// False only when no process of that id runs.
bool process_running(std::uint64_t id);

}  // namespace murmel::platform
