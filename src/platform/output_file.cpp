/*
 * Puts a download's bytes in a file, either directly at its path or in a temporary one beside it
 * that commit_as renames into place.
 */
#include "platform/output_file.h"

#include <utility>

namespace murmel {

namespace fs = std::filesystem;

Result<OutputFile> OutputFile::open_truncated(const fs::path& path) {
  platform::OpenOptions options;
  options.read = false;
  options.write = true;
  options.create = true;
  options.truncate = true;
  options.follow_last_link = false;
  auto file = platform::File::open(path, options);
  if (!file) return fail(file.error());
  return OutputFile(std::move(*file), path);
}

Result<OutputFile> OutputFile::create_beside(const fs::path& final_path) {
  auto tmp = platform::create_temporary_beside(final_path, DOWNLOAD_TEMPORARY_KIND, platform::Access::Shared);
  if (!tmp) return fail(tmp.error());
  return OutputFile(std::move(tmp->file), std::move(tmp->path));
}

// The first failure is kept in `done` and skips the later steps, except the close, which runs
// regardless so the handle is gone before the rename or removal. Syncing first keeps the final
// name from appearing before the data is on disk.
Status OutputFile::commit_as(const fs::path& final_path) {
  Status done = file_.sync();
  if (auto closed = file_.close(); done && !closed) done = closed;
  if (done) done = platform::check_replaceable(final_path);
  if (done) done = platform::rename_path(path_, final_path);
  if (!done) (void)platform::remove_file(path_);
  return done;
}

void OutputFile::discard() {
  (void)file_.close();
  (void)platform::remove_file(path_);
}

}  // namespace murmel
