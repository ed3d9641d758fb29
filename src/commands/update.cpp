/*
 * Fetches an installer into the temporary folder and opens one after verification. The download is
 * driven by two callbacks that share locals: the head handler opens the file and notes the
 * announced length, and the chunk handler writes to that file and reports progress.
 */
#include "commands/update.h"


#include "lib/console.h"
#include "lib/debug_path.h"
#include "lib/utf8.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "platform/installer.h"

namespace murmel {

namespace fs = std::filesystem;

Status check_update_filename(std::string_view filename) {
  // The explicit length 4 makes the NUL part of the forbidden set; built from the literal alone,
  // the view would end before it.
  const bool plain = !filename.empty() && filename != "." && filename != ".." &&
                     filename.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
  if (plain) return {};
  return fail("Invalid update file name " + debug_text(std::string(filename)) + ": it must be a plain file name");
}

Result<std::string> download_update(const AppHandle& app, const std::string& url, const std::string& filename) {
  if (auto checked = check_update_filename(filename); !checked) return fail(checked.error());
  const fs::path target = platform::temp_dir() / path_from_text(filename);
  print_line("Downloading update from " + url + " to " + debug_path(target));

  // The file is created once the head has come, so a failed request leaves none.
  std::optional<OutputFile> file;
  // Zero stands for an unknown length, which also keeps the division below from dividing by zero.
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  platform::HttpHandlers handlers;
  handlers.on_head = [&](const platform::HttpHead& head) -> Status {
    total = head.content_length.value_or(0);
    auto opened = OutputFile::open_truncated(target);
    if (!opened) return fail(opened.error());
    file.emplace(std::move(*opened));
    return {};
  };
  handlers.on_chunk = [&](std::string_view chunk) -> Status {
    // Relies on the head handler having run first, because `file` is empty until then.
    if (auto w = file->write_all(chunk); !w) return w;
    received += chunk.size();
    // With 512 of 2048 bytes received the page is sent 25.0; without an announced length no
    // progress is sent.
    if (total != 0) app->emit("download-progress", Json(static_cast<double>(received) / static_cast<double>(total) * 100.0));
    return {};
  };

  auto got = platform::http_get(url, platform::HttpOptions{}, handlers);
  if (!got) return fail(got.error());  // the partial file stays
  // The result of closing is checked too, so a path is returned only when the file was closed
  // without an error.
  if (file)
    if (auto closed = file->close(); !closed) return fail(closed.error());
  return path_text(target);
}

Status run_installer(const std::string& path) {
  const fs::path file = path_from_text(path);
  if (auto verified = platform::verify_installer(file); !verified) return verified;
  return platform::open_installer(file);
}

}  // namespace murmel
