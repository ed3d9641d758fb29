// A disk that fails one kind of operation with a chosen system error, as a
// full or read-only disk does, for the life of the value.
#pragma once
#include <cerrno>

#include "platform/file_system.h"
#include "platform/folders.h"

namespace murmel::testing {

class FailingDisk : public platform::FileSystemWrapper {
 public:
  // OpenForWriting fails only opens that would write or create.
  enum class Op { OpenForWriting, Write, Sync, Rename };

  explicit FailingDisk(Op op, int code = ENOSPC)
      : FileSystemWrapper(platform::FileSystem::Default()), op_(op), code_(code), scope_(*this) {}

  Result<platform::NativeFile> open(const std::filesystem::path& path, const platform::OpenOptions& o) override {
    if (op_ == Op::OpenForWriting && (o.write || o.append || o.create || o.create_new || o.truncate)) return refuse();
    return target().open(path, o);
  }
  Result<std::size_t> write(platform::NativeFile file, std::span<const std::uint8_t> data) override {
    if (op_ == Op::Write) return refuse();
    return target().write(file, data);
  }
  Status sync(platform::NativeFile file) override {
    if (op_ == Op::Sync) return refuse();
    return target().sync(file);
  }
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (op_ == Op::Rename) return refuse();
    return target().rename(from, to);
  }

  std::string text() const { return platform::os_error_text(code_); }

 private:
  std::unexpected<std::string> refuse() const { return fail(text()); }
  Op op_;
  int code_;
  platform::ScopedFileSystem scope_;
};

}  // namespace murmel::testing
