// A small ZIP container: a writer of one-entry archives (what the recording
// archives need) and a general in-memory reader that takes the archives
// common tools write: stored, Deflate (8), bzip2 (12) and zstd (93) entries,
// ZIP64 sizes and offsets, data descriptors. Reading an entry checks its
// length and CRC-32. Encrypted entries are refused.
//
// Error texts: zip_error_text gives "invalid Zip archive: {}",
// "unsupported Zip archive: {}", "specified file not found in archive", or
// the plain text of a failed read of the entry's data ("Invalid checksum").
#pragma once
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace murmel {

struct ZipError {
  enum class Kind { Invalid, Unsupported, FileNotFound, Io };
  Kind kind;
  std::string detail;
};

std::string zip_error_text(const ZipError& error);

template <class T>
using ZipResult = std::expected<T, ZipError>;

inline constexpr std::uint16_t ZIP_STORED = 0;
inline constexpr std::uint16_t ZIP_DEFLATED = 8;
inline constexpr std::uint16_t ZIP_BZIP2 = 12;
inline constexpr std::uint16_t ZIP_ZSTD = 93;

struct ZipEntryInfo {
  std::string name;
  std::uint16_t version_made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t external_attributes = 0;
  std::uint64_t local_header_offset = 0;
};

// The ZIP date and time of a UTC instant; 1980-01-01 00:00:00 for an instant
// outside the years 1980-2107. Date in the high 16 bits, time in the low.
std::uint32_t zip_dos_datetime(std::time_t utc);

struct ZipEntryOptions {
  int deflate_level = 6;
  std::uint16_t unix_mode = 0100755;  // upper 16 bits of the external attributes
  std::time_t modified_utc = 0;
};

// An archive of exactly one Deflate entry with sizes in its local header (no
// data descriptor, no extra fields, no ZIP64). Fails only when zlib does.
std::expected<Bytes, std::string> write_single_entry_zip(std::string_view name, std::span<const std::uint8_t> content,
                                                         const ZipEntryOptions& options);

class ZipReader {
 public:
  // Reads the central directory of an archive held in memory.
  static ZipResult<ZipReader> open(Bytes archive);

  std::size_t size() const { return entries_.size(); }
  const ZipEntryInfo& entry(std::size_t index) const { return entries_.at(index); }
  std::optional<std::size_t> index_of(std::string_view name) const;

  // Checks the entry's local header and finds where its data starts; the
  // step that fails for a damaged entry header before any data is read.
  ZipResult<std::uint64_t> locate(std::size_t index) const;
  // The entry's content, decompressed; its length and CRC-32 checked.
  ZipResult<Bytes> read(std::size_t index) const;

 private:
  Bytes data_;
  std::vector<ZipEntryInfo> entries_;
};

}  // namespace murmel
