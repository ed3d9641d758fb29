// A file written chunk by chunk, as downloads write their bodies. The handle
// is closed when the value is dropped. Error texts are the system's:
// "<message> (os error N)".
#pragma once
#include <filesystem>
#include <string_view>

#include "lib/result.h"
#include "platform/file_system.h"

namespace murmel {

class OutputFile {
 public:
  // Creates the file, or empties an existing one. A symbolic link in its
  // place is refused, so a shared temporary folder cannot redirect the write.
  static Result<OutputFile> open_truncated(const std::filesystem::path& path);
  // Creates a new file beside `final_path` under a hidden unique name
  // (".murmel-download-{pid}-..."), for writing whole and then renaming over
  // it (commit_as).
  static Result<OutputFile> create_beside(const std::filesystem::path& final_path);

  const std::filesystem::path& path() const { return path_; }
  Status write_all(std::string_view bytes) { return file_.write_all(bytes); }
  Status close() { return file_.close(); }
  // Flushes to disk, closes and renames the file to `final_path`, replacing
  // what was there in one step, when that is missing or a regular file
  // (platform::check_replaceable). On failure the file is removed.
  Status commit_as(const std::filesystem::path& final_path);
  // Closes and deletes the file (a failed attempt's partial data).
  void discard();

 private:
  OutputFile(platform::File file, std::filesystem::path path) : file_(std::move(file)), path_(std::move(path)) {}
  platform::File file_;
  std::filesystem::path path_;
};

// The kind in the names of create_beside's files (platform::remove_stale_temporaries).
inline constexpr const char* DOWNLOAD_TEMPORARY_KIND = "download";

}  // namespace murmel
