/*
 * Builds a one-entry archive in memory and reads general archives back. The writer compresses
 * first, because the header in front of the data already states the packed size. The reader works
 * in stages: open finds the end record, walks the central directory and keeps the bytes beside a
 * list of entries whose offsets are already corrected for data in front of the archive. index_of
 * turns a name into an index, and read uses locate to find the packed bytes, decompresses them by
 * the entry's method and checks the result. No entry is decompressed before read.
 */
#include "speech/zip_archive.h"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "lib/little_endian.h"
#include "lib/owned.h"

namespace murmel {
namespace {

constexpr std::uint32_t LOCAL_SIG = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
constexpr std::uint32_t EOCD_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_EOCD_SIG = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr std::size_t EOCD_LEN = 22;
constexpr std::size_t ZIP64_LOCATOR_LEN = 20;
constexpr std::size_t ZIP64_EOCD_LEN = 56;
constexpr std::size_t CENTRAL_LEN = 46;
constexpr std::size_t LOCAL_LEN = 30;
constexpr std::uint16_t VERSION_20 = 20;
constexpr std::uint16_t MADE_BY_UNIX = 3 << 8;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
// The step by which the decompressors grow their output, and so also the most that one round can
// add beyond the limit before it is tested.
constexpr std::size_t CHUNK = 64 * 1024;

ZipError invalid(std::string detail) { return {ZipError::Kind::Invalid, std::move(detail)}; }
ZipError unsupported(std::string detail) { return {ZipError::Kind::Unsupported, std::move(detail)}; }
ZipError io(std::string detail) { return {ZipError::Kind::Io, std::move(detail)}; }

using le::put16;
using le::put32;
constexpr auto u16 = le::get16;
constexpr auto u32 = le::get32;
constexpr auto u64 = le::get64;

std::uint32_t crc_of(std::span<const std::uint8_t> data) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < data.size()) {
    // zlib takes the length as a uInt, narrower than size_t on 64-bit platforms, so longer data
    // goes through in several pieces with the CRC carried along.
    const auto n = static_cast<uInt>(std::min<std::size_t>(data.size() - done, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, data.data() + done, n);
    done += n;
  }
  return static_cast<std::uint32_t>(crc);
}

std::expected<Bytes, std::string> deflate_raw(std::span<const std::uint8_t> content, int level) {
  z_stream zs{};
  // Negative window bits select raw Deflate without zlib's own header and trailer, as ZIP
  // requires; the archive carries its own CRC-32. inflate_raw must use the same setting.
  if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::unexpected(std::string("deflate could not start"));
  auto ending = own(&zs, deflateEnd);
  Bytes out(deflateBound(&zs, static_cast<uLong>(content.size())));
  zs.next_in = const_cast<Bytef*>(content.data());
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // One call is enough because the output was sized with deflateBound. The narrowing of the input
  // length loses nothing, since write_single_entry_zip refuses content of 4 GiB before it calls
  // this.
  const int rc = deflate(&zs, Z_FINISH);
  if (rc != Z_STREAM_END) return std::unexpected(std::string("deflate failed"));
  out.resize(zs.total_out);
  return out;
}

// Decompressors: each appends to `out` and stops with an error as soon as
// the output would exceed `limit`, so a lying header cannot exhaust memory.
ZipResult<Bytes> inflate_raw(std::span<const std::uint8_t> in, std::uint64_t limit) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::unexpected(io("Could not start inflating"));
  auto ending = own(&zs, inflateEnd);
  Bytes out;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const std::size_t have = out.size();
    out.resize(have + CHUNK);
    zs.next_out = out.data() + have;
    zs.avail_out = CHUNK;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Cuts the buffer back to the bytes really written, so the next round appends without a gap.
    out.resize(have + (CHUNK - zs.avail_out));
    if (rc == Z_STREAM_END) break;
    // The end of the stream leaves the loop before this limit test, so the last round may return
    // more than the limit. An entry declared as 10 bytes that unpacks to 500 in one round comes
    // back whole, and read refuses it by its length.
    if (rc != Z_OK || out.size() > limit)
      return std::unexpected(io(rc == Z_OK ? "Invalid checksum" : "Invalid compressed data"));
    // With room left in the output and no input left, further rounds could make no progress: the
    // stream was cut short. A full output buffer instead means that more may be pending, so the
    // loop goes on.
    if (zs.avail_in == 0 && zs.avail_out != 0) return std::unexpected(io("Unexpected end of compressed data"));
  }
  return out;
}

ZipResult<Bytes> bunzip(std::span<const std::uint8_t> in, std::uint64_t limit) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return std::unexpected(io("Could not start bzip2"));
  auto ending = own(&bz, BZ2_bzDecompressEnd);
  Bytes out;
  bz.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
  bz.avail_in = static_cast<unsigned>(in.size());
  int rc = BZ_OK;
  while (rc != BZ_STREAM_END) {
    const std::size_t have = out.size();
    out.resize(have + CHUNK);
    bz.next_out = reinterpret_cast<char*>(out.data() + have);
    bz.avail_out = CHUNK;
    rc = BZ2_bzDecompress(&bz);
    out.resize(have + (CHUNK - bz.avail_out));
    if (rc == BZ_STREAM_END) break;
    // The same tests as in inflate_raw, joined into one: error, limit exceeded, or input used up
    // with output room to spare. Here a stream cut short is reported as invalid data.
    if (rc != BZ_OK || out.size() > limit || (bz.avail_in == 0 && bz.avail_out != 0))
      return std::unexpected(io(rc == BZ_OK && out.size() > limit ? "Invalid checksum" : "Invalid compressed data"));
  }
  return out;
}

ZipResult<Bytes> unzstd(std::span<const std::uint8_t> in, std::uint64_t limit) {
  auto dctx = own(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!dctx) return std::unexpected(io("Could not start zstd"));
  Bytes out;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  // Starts nonzero so that an empty input enters the loop and is refused rather than taken as an
  // empty result. ZSTD_decompressStream answers 0 once a frame is decoded and flushed; input left
  // after that is decoded as a further frame.
  std::size_t rc = 1;
  while (input.pos < input.size || rc != 0) {
    const std::size_t have = out.size();
    out.resize(have + CHUNK);
    ZSTD_outBuffer output{out.data() + have, CHUNK, 0};
    rc = ZSTD_decompressStream(dctx.get(), &output, &input);
    out.resize(have + output.pos);
    // The third test catches a stall: all input consumed, the frame unfinished and nothing
    // produced. Unlike in the other two decompressors, the limit is also tested in the round that
    // ends the stream.
    if (ZSTD_isError(rc) || out.size() > limit || (input.pos == input.size && rc != 0 && output.pos == 0))
      return std::unexpected(io(ZSTD_isError(rc) || out.size() <= limit ? "Invalid compressed data" : "Invalid checksum"));
  }
  return out;
}

}  // namespace

std::string zip_error_text(const ZipError& error) {
  switch (error.kind) {
    case ZipError::Kind::Invalid: return "invalid Zip archive: " + error.detail;
    case ZipError::Kind::Unsupported: return "unsupported Zip archive: " + error.detail;
    case ZipError::Kind::FileNotFound: return "specified file not found in archive";
    case ZipError::Kind::Io: break;
  }
  return error.detail;
}

std::uint32_t zip_dos_datetime(std::time_t utc) {
  // The civil calendar of <chrono>: the same on every platform, no gmtime_r.
  using namespace std::chrono;
  const sys_seconds at{seconds{utc}};
  const auto day = floor<days>(at);
  const year_month_day date{day};
  const int year = static_cast<int>(date.year());
  // The year has seven bits counted from 1980, so 2107 is the last. The fallback is month 1 and
  // day 1 with year and time zero.
  if (year < 1980 || year > 2107) return (1u << 5 | 1u) << 16;
  const hh_mm_ss clock{at - day};
  // 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 0x586f.
  const auto dos_date = static_cast<std::uint32_t>((year - 1980) << 9 | static_cast<unsigned>(date.month()) << 5 |
                                                   static_cast<unsigned>(date.day()));
  // Seconds have five bits and are stored halved, so odd ones round down: 13:45:31 gives 13 << 11
  // | 45 << 5 | 15 = 0x6daf.
  const auto dos_time = static_cast<std::uint32_t>(clock.hours().count() << 11 | clock.minutes().count() << 5 |
                                                   clock.seconds().count() / 2);
  return dos_date << 16 | dos_time;
}

std::expected<Bytes, std::string> write_single_entry_zip(std::string_view name, std::span<const std::uint8_t> content,
                                                         const ZipEntryOptions& options) {
  // A 32-bit size of all ones is the ZIP64 marker, so that value itself is refused too. The name
  // length has a 16-bit field in which 0xffff is still usable.
  if (content.size() >= 0xffffffffu || name.size() > 0xffffu)
    return std::unexpected(std::string("entry too large for an archive without ZIP64"));
  auto packed = deflate_raw(content, options.deflate_level);
  if (!packed) return std::unexpected(packed.error());
  // Checked again after packing, because Deflate makes incompressible content slightly larger.
  if (packed->size() >= 0xffffffffu) return std::unexpected(std::string("entry too large for an archive without ZIP64"));
  const std::uint32_t crc = crc_of(content);
  const std::uint32_t stamp = zip_dos_datetime(options.modified_utc);
  // Bit 11 of the flags tells readers that the name is UTF-8; a pure ASCII name needs no flag.
  const bool utf8_name = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const std::uint16_t flags = utf8_name ? 0x0800 : 0;

  Bytes out;
  out.reserve(LOCAL_LEN + CENTRAL_LEN + EOCD_LEN + 2 * name.size() + packed->size());
  // The run of fields that the local and the central header share in the same order. It must
  // directly follow the local signature, or the made-by field in the central header; writing both
  // from one place keeps them in agreement.
  auto common = [&] {
    put16(out, VERSION_20);  // version needed to extract
    put16(out, flags);
    put16(out, ZIP_DEFLATED);
    put16(out, stamp & 0xffff);
    put16(out, stamp >> 16);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(packed->size()));
    put32(out, static_cast<std::uint32_t>(content.size()));
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);  // extra field length
  };
  put32(out, LOCAL_SIG);
  common();
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), packed->begin(), packed->end());

  const auto central_at = static_cast<std::uint32_t>(out.size());
  put32(out, CENTRAL_SIG);
  put16(out, MADE_BY_UNIX | VERSION_20);  // Unix, so readers honour the mode bits
  common();
  put16(out, 0);  // comment length
  put16(out, 0);  // disk number
  put16(out, 0);  // internal attributes
  // The default mode 0100755 is 0x81ed, giving attributes of 0x81ed0000.
  put32(out, static_cast<std::uint32_t>(options.unix_mode) << 16);
  // The only entry starts at the first byte of the archive.
  put32(out, 0);  // local header offset
  out.insert(out.end(), name.begin(), name.end());
  const auto central_size = static_cast<std::uint32_t>(out.size()) - central_at;

  put32(out, EOCD_SIG);
  put16(out, 0);
  put16(out, 0);
  // Entries on this disk, then entries in total.
  put16(out, 1);
  put16(out, 1);
  put32(out, central_size);
  put32(out, central_at);
  put16(out, 0);
  return out;
}

ZipResult<ZipReader> ZipReader::open(Bytes archive) {
  ZipReader reader;
  reader.data_ = std::move(archive);
  const Bytes& b = reader.data_;
  if (b.size() < EOCD_LEN) return std::unexpected(invalid("Could not find central directory end"));

  // The end record sits in the last 22 + 65535 bytes (a trailing comment may follow it).
  std::optional<std::size_t> eocd;
  const std::size_t lowest = b.size() > EOCD_LEN + 0xffff ? b.size() - EOCD_LEN - 0xffff : 0;
  // Starts one past the last possible position because the condition decrements before the body
  // runs; this way the unsigned index stops after testing `lowest`. A 22-byte archive tests offset
  // 0 alone.
  for (std::size_t at = b.size() - EOCD_LEN + 1; at-- > lowest;) {
    // The record and the comment length it states must fit in the file, which weeds out signature
    // bytes that occur by chance. Searching from the back finds the last fitting record.
    if (u32(b, at) == EOCD_SIG && at + EOCD_LEN + u16(b, at + 20) <= b.size()) {
      eocd = at;
      break;
    }
  }
  if (!eocd) return std::unexpected(invalid("Could not find central directory end"));

  std::uint64_t disk = u16(b, *eocd + 4), cd_disk = u16(b, *eocd + 6);
  std::uint64_t count = u16(b, *eocd + 10);
  std::uint64_t cd_size = u32(b, *eocd + 12), cd_offset = u32(b, *eocd + 16);
  std::uint64_t directory_end = *eocd;  // where the central directory should end

  // The ZIP64 locator, when there is one, stands directly before the end record. The values of the
  // ZIP64 record then replace all those read above.
  if (*eocd >= ZIP64_LOCATOR_LEN && u32(b, *eocd - ZIP64_LOCATOR_LEN) == ZIP64_LOCATOR_SIG) {
    const std::size_t loc = *eocd - ZIP64_LOCATOR_LEN;
    std::uint64_t z64 = u64(b, loc + 8);
    // Data in front of the archive shifts every offset by the same amount.
    const std::uint64_t expected_at = loc >= ZIP64_EOCD_LEN ? loc - ZIP64_EOCD_LEN : 0;
    // Offsets come from the file: compare by subtraction, a sum could wrap.
    if (z64 > b.size() || b.size() - z64 < ZIP64_EOCD_LEN || u32(b, z64) != ZIP64_EOCD_SIG) {
      // The stored offset misses when data was put in front of the archive, so the record is also
      // looked for where it must end, right before the locator.
      if (expected_at + ZIP64_EOCD_LEN <= b.size() && u32(b, expected_at) == ZIP64_EOCD_SIG)
        z64 = expected_at;
      else
        return std::unexpected(invalid("Could not find ZIP64 central directory end"));
    }
    disk = u32(b, z64 + 16);
    cd_disk = u32(b, z64 + 20);
    count = u64(b, z64 + 32);
    cd_size = u64(b, z64 + 40);
    cd_offset = u64(b, z64 + 48);
    directory_end = z64;
  }
  if (disk != 0 || cd_disk != 0) return std::unexpected(unsupported("Support for multi-disk files is not implemented"));
  if (cd_size > directory_end) return std::unexpected(invalid("Invalid central directory size or offset"));
  // The directory's start is worked out from where it ends, not from the stored offset; the
  // difference is the length of the data in front. With an end at 6000, a size of 500 and a stored
  // offset of 4500, it starts at 5500 and the shift is 1000.
  const std::uint64_t cd_start = directory_end - cd_size;
  if (cd_start < cd_offset) return std::unexpected(invalid("Invalid central directory size or offset"));
  const std::uint64_t shift = cd_start - cd_offset;

  std::size_t at = cd_start;
  // The count comes from the file and is not used to reserve memory. Each round needs a full
  // header before directory_end, so an exaggerated count ends in an error once the directory runs
  // out.
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + CENTRAL_LEN > directory_end || u32(b, at) != CENTRAL_SIG)
      return std::unexpected(invalid("Invalid Central Directory header"));
    ZipEntryInfo e;
    e.version_made_by = u16(b, at + 4);
    e.flags = u16(b, at + 8);
    e.method = u16(b, at + 10);
    e.dos_time = u16(b, at + 12);
    e.dos_date = u16(b, at + 14);
    e.crc32 = u32(b, at + 16);
    e.compressed_size = u32(b, at + 20);
    e.size = u32(b, at + 24);
    const std::size_t name_len = u16(b, at + 28), extra_len = u16(b, at + 30), comment_len = u16(b, at + 32);
    e.external_attributes = u32(b, at + 38);
    e.local_header_offset = u32(b, at + 42);
    const std::size_t name_at = at + CENTRAL_LEN, extra_at = name_at + name_len;
    const std::size_t next = extra_at + extra_len + comment_len;
    // Checked before the name is copied, as its length and those of the extra field and comment
    // come from the file.
    if (next > directory_end) return std::unexpected(invalid("Invalid Central Directory header"));
    e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(name_at), b.begin() + static_cast<std::ptrdiff_t>(extra_at));

    // ZIP64 extra field: the 64-bit values, in this order, of the fields set to all ones.
    for (std::size_t x = extra_at; x + 4 <= extra_at + extra_len;) {
      const std::uint16_t id = u16(b, x), len = u16(b, x + 2);
      // A record that overruns the extra field ends the scan without failing the archive; fields
      // not replaced by then keep their 32-bit values.
      if (x + 4 + len > extra_at + extra_len) break;
      if (id == 0x0001) {
        std::size_t f = x + 4;
        const std::size_t end = f + len;
        // The uncompressed size comes first here, although the central header has the compressed
        // size first. Only fields set to all ones have a value in the record: if just the offset
        // is, its value is the first eight bytes.
        for (std::uint64_t* field : {&e.size, &e.compressed_size, &e.local_header_offset}) {
          if (*field != 0xffffffffu) continue;
          if (f + 8 > end) return std::unexpected(invalid("Invalid ZIP64 extra field"));
          *field = u64(b, f);
          f += 8;
        }
      }
      x += 4 + len;
    }
    // The offset may be any 64-bit value from the file, so the addition is checked for wrapping.
    // Whether it lies inside the archive is left to locate.
    if (e.local_header_offset > std::numeric_limits<std::uint64_t>::max() - shift)
      return std::unexpected(invalid("Invalid local header offset"));
    e.local_header_offset += shift;
    reader.entries_.push_back(std::move(e));
    at = next;
  }
  return reader;
}

// Compares names byte for byte; of several entries with the same name the first in the directory
// is found.
std::optional<std::size_t> ZipReader::index_of(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return std::nullopt;
}

ZipResult<std::uint64_t> ZipReader::locate(std::size_t index) const {
  if (index >= entries_.size()) return std::unexpected(ZipError{ZipError::Kind::FileNotFound, {}});
  const ZipEntryInfo& e = entries_[index];
  const std::uint64_t at = e.local_header_offset;
  // Tests the offset before any byte is read there, by subtraction so that a huge offset cannot
  // wrap.
  if (at > data_.size() || data_.size() - at < LOCAL_LEN || u32(data_, at) != LOCAL_SIG)
    return std::unexpected(invalid("Invalid local file header"));
  if (e.flags & FLAG_ENCRYPTED) return std::unexpected(unsupported("Encrypted files are not supported"));
  if (e.method != ZIP_STORED && e.method != ZIP_DEFLATED && e.method != ZIP_BZIP2 && e.method != ZIP_ZSTD)
    return std::unexpected(unsupported("Compression method not supported"));
  // Both lengths are taken from the local header, whose extra field may differ in length from the
  // central one. At offset 0 with a 5-byte name and 28 extra bytes, the data starts at 63.
  const std::uint64_t start = at + LOCAL_LEN + u16(data_, at + 26) + u16(data_, at + 28);
  // The packed size comes from the central directory, so an entry whose local header leaves its
  // sizes to a data descriptor is still measured correctly.
  if (start > data_.size() || data_.size() - start < e.compressed_size)
    return std::unexpected(invalid("Entry data lies outside the archive"));
  return start;
}

ZipResult<Bytes> ZipReader::read(std::size_t index) const {
  auto start = locate(index);
  if (!start) return std::unexpected(start.error());
  const ZipEntryInfo& e = entries_[index];
  const std::span<const std::uint8_t> packed(data_.data() + *start, e.compressed_size);
  // A placeholder that the switch replaces: locate has already refused methods other than these
  // four. A method added there needs a case here as well.
  ZipResult<Bytes> out = std::unexpected(io(""));
  switch (e.method) {
    case ZIP_STORED: out = Bytes(packed.begin(), packed.end()); break;
    case ZIP_DEFLATED: out = inflate_raw(packed, e.size); break;
    case ZIP_BZIP2: out = bunzip(packed, e.size); break;
    case ZIP_ZSTD: out = unzstd(packed, e.size); break;
  }
  if (!out) return out;
  // The length test also catches a stored entry whose two sizes differ, and output that a
  // decompressor let run past its limit in the final round.
  if (out->size() != e.size || crc_of(*out) != e.crc32) return std::unexpected(io("Invalid checksum"));
  return out;
}

}  // namespace murmel
