// File helpers shared by the settings files, the secure store, playback and
// the archives. Error texts are the system's: "<message> (os error N)".
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "lib/utf8.h"
#include "platform/file_system.h"

namespace murmel {

using Bytes = std::vector<std::uint8_t>;

// True when the file system can give the path's metadata (following links):
// the test the Parts call "exists".
bool metadata_readable(const std::filesystem::path& path);

using platform::Access;

// The whole of a regular file; a FIFO or device is refused rather than waited
// on, and more than `limit` bytes fail (platform::read_regular_file).
Result<Bytes> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit = platform::NO_SIZE_LIMIT);
// The whole file as text; content that is not UTF-8 fails with
// "stream did not contain valid UTF-8".
Result<std::string> read_file_text(const std::filesystem::path& path, std::uint64_t limit = platform::NO_SIZE_LIMIT);

// Replaces the file whole: a failed write leaves the old file intact.
using platform::write_file_atomic;

}  // namespace murmel
