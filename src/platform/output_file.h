// A file written chunk by chunk, as downloads write their bodies. The handle
// is closed when the value is dropped. Error texts are the system's:
// "<message> (os error N)".
#pragma once
#include <filesystem>
#include <string_view>

#include "lib/result.h"

namespace murmel {

class OutputFile {
 public:
  // Creates the file, or empties an existing one. A symbolic link in its
  // place is refused, so a shared temporary folder cannot redirect the write.
  static Result<OutputFile> open_truncated(const std::filesystem::path& path);
  // Creates a new file beside `final_path` under a hidden unique name, for
  // writing whole and then renaming over it (commit_as).
  static Result<OutputFile> create_beside(const std::filesystem::path& final_path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  const std::filesystem::path& path() const { return path_; }
  Status write_all(std::string_view bytes);
  Status close();
  // Flushes to disk, closes and renames the file to `final_path`, replacing
  // what was there in one step. On failure the file is removed.
  Status commit_as(const std::filesystem::path& final_path);
  // Closes and deletes the file (a failed attempt's partial data).
  void discard();

 private:
  OutputFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace murmel
