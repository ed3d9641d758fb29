/*
 * Thin adapters over the platform layer that pass its error texts on; reading text adds a UTF-8
 * check.
 */
#include "platform/files.h"

namespace murmel {

namespace fs = std::filesystem;

bool metadata_readable(const fs::path& path) { return platform::path_info(path).has_value(); }

Result<Bytes> read_file_bytes(const fs::path& path, std::uint64_t limit) {
  return platform::read_regular_file(path, limit);
}

Result<std::string> read_file_text(const fs::path& path, std::uint64_t limit) {
  auto bytes = read_file_bytes(path, limit);
  if (!bytes) return fail(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  // The whole content is checked, so one bad sequence refuses the file.
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace murmel
