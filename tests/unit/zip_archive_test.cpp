/*
 * Reads archives from several sources through ZipReader: the project's own writer, bytes laid out
 * by hand, Python's zipfile, and good archives with single bytes changed. Opening parses the end
 * records and the directory; an entry's data, method and checksum are judged only when it is read
 * or located, so most damaged archives still open. The damage tests compute byte positions from
 * one entry named "audio.wav" without extra fields or archive comment, so a change to the writer's
 * layout moves them. One test also needs Python and unzip on the machine.
 */
#include "speech/zip_archive.h"

#include <gtest/gtest.h>
#include <zstd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "lib/little_endian.h"
#include "temp_folder.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Fixed content, so every run compresses the same bytes. The i / 1000 term shifts the pattern each
// thousand bytes. The sum can reach 250 + 19 = 269, which the cast wraps to 13.
Bytes sample_content() {
  Bytes b;
  for (int i = 0; i < 20000; ++i) b.push_back(static_cast<std::uint8_t>((i * 7) % 251 + (i / 1000)));
  return b;
}

using le::put16;
using le::put32;

// A one-entry archive laid out by hand: method 93 (zstd) is written by none of
// the tools at hand.
Bytes hand_built_zstd_zip(const std::string& name, const Bytes& content) {
  // Sized for the worst case first, then shrunk to the length that ZSTD_compress returns.
  Bytes packed(ZSTD_compressBound(content.size()));
  packed.resize(ZSTD_compress(packed.data(), packed.size(), content.data(), content.size(), 3));
  // ZIP checksums the uncompressed content, not the packed bytes.
  const auto crc = static_cast<std::uint32_t>(crc32(0, content.data(), static_cast<uInt>(content.size())));
  Bytes out;
  // The run of fields that the local header and the directory record share, from the version
  // needed to the extra field's length. Writing both from one place keeps them in agreement. The
  // date 0x21 is 1 << 5 | 1, January 1st of year 0, which is 1980.
  auto fields = [&] {
    put16(out, 63);
    put16(out, 0);
    put16(out, 93);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(packed.size()));
    put32(out, static_cast<std::uint32_t>(content.size()));
    put16(out, static_cast<std::uint32_t>(name.size()));
    put16(out, 0);
  };
  put32(out, 0x04034b50);
  fields();
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), packed.begin(), packed.end());
  // Taken before the directory's first byte is written, so it is the directory's offset: 30 header
  // bytes plus the name plus the packed data.
  const auto cd = static_cast<std::uint32_t>(out.size());
  put32(out, 0x02014b50);
  put16(out, 63);
  fields();
  put16(out, 0);
  put16(out, 0);
  put16(out, 0);
  put32(out, 0);
  // The local header's offset, 0 because that header opens the archive. The fields before it are
  // the comment length, disk number and attributes.
  put32(out, 0);
  out.insert(out.end(), name.begin(), name.end());
  // Measured before the end record is added. For "z.bin" it is 46 + 5 = 51.
  const auto cd_size = static_cast<std::uint32_t>(out.size()) - cd;
  put32(out, 0x06054b50);
  put32(out, 0);
  put16(out, 1);
  put16(out, 1);
  put32(out, cd_size);
  put32(out, cd);
  put16(out, 0);
  return out;
}

// A ZIP64 locator pointing at offset 2^64 - 48, then an empty end record.
Bytes wrapping_zip64_locator() {
  Bytes b;
  put32(b, 0x07064b50);
  put32(b, 0);
  // Little-endian 2^64 - 48. Adding the 56 bytes of a ZIP64 end record wraps round to 8, which
  // would pass a plain check against the archive's size.
  for (std::uint8_t x : {0xd0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}) b.push_back(x);
  put32(b, 1);
  put32(b, 0x06054b50);
  // Nine 16-bit zeros after the 4-byte signature make the 22 bytes of an end record.
  for (int i = 0; i < 9; ++i) put16(b, 0);
  return b;
}

TEST(ZipArchive, WrittenEntryReadsBackAndCarriesItsOptions) {
  const Bytes content = sample_content();
  ZipEntryOptions options;
  options.modified_utc = 1700000000;  // 2023-11-14 22:13:20 UTC
  auto zip = write_single_entry_zip("audio.wav", content, options);
  ASSERT_TRUE(zip.has_value());
  auto reader = ZipReader::open(*zip);
  ASSERT_TRUE(reader.has_value()) << zip_error_text(reader.error());
  ASSERT_EQ(reader->size(), 1u);
  const ZipEntryInfo& e = reader->entry(0);
  EXPECT_EQ(e.name, "audio.wav");
  EXPECT_EQ(e.method, ZIP_DEFLATED);
  // The upper half holds the Unix mode: 0x81ED is octal 100755, a regular file that all may read
  // and run and its owner may write.
  EXPECT_EQ(e.external_attributes >> 16, 0x81EDu);
  EXPECT_EQ(e.version_made_by >> 8, 3);  // Unix, so readers honour the mode
  // Years count from 1980, so 2023 is 43.
  EXPECT_EQ(e.dos_date, (43 << 9) | (11 << 5) | 14);
  // Seconds are stored in steps of two, so 20 becomes 10.
  EXPECT_EQ(e.dos_time, (22 << 11) | (13 << 5) | 10);
  auto back = reader->read(0);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, content);
  // No ZIP64 records: the archive ends with the plain 22-byte end record.
  const Bytes& z = *zip;
  EXPECT_EQ(z[z.size() - 22], 0x50);
  EXPECT_EQ(z[z.size() - 21], 0x4b);
  EXPECT_EQ(z[z.size() - 20], 0x05);
  EXPECT_EQ(z[z.size() - 19], 0x06);
}

TEST(ZipArchive, DosTimeCoversTheZipYears) {
  struct Case {
    std::time_t utc;
    std::uint32_t expected;
  };
  // The date fills the upper 16 bits and the time the lower. The year has seven bits, so 1980 +
  // 127 = 2107 is the last one; times on either side of the range give 1980-01-01 00:00:00.
  // Seconds are halved: 59 becomes 29.
  const Case cases[] = {
      {315532800, (0u << 9 | 1 << 5 | 1) << 16},                          // 1980-01-01 00:00:00
      {315532799, (0u << 9 | 1 << 5 | 1) << 16},                          // 1979-12-31 23:59:59
      {4354819199, (127u << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29)},  // 2107-12-31 23:59:59
      {4354819200, (0u << 9 | 1 << 5 | 1) << 16},                        // 2108-01-01
      {951782401, (20u << 9 | 2 << 5 | 29) << 16 | (0 << 11 | 0 << 5 | 0)},  // 2000-02-29 00:00:01: odd second rounds down
  };
  for (const auto& c : cases) EXPECT_EQ(zip_dos_datetime(c.utc), c.expected) << c.utc;
}

TEST(ZipArchive, ReadsWhatPythonAndUnixToolsWrite) {
  const testing::TempFolder scratch;
  const fs::path& dir = scratch.path;
  const Bytes content = sample_content();
  {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // Python opens it.
    std::ofstream(dir / "content.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  // Several entries, every method Python writes that we read, ZIP64 records,
  // a data descriptor (written to an unseekable stream), a comment and a
  // prefix in front of the archive.
  const std::string script = R"PY(
import sys, zipfile, io
d = sys.argv[1]
data = open(d + "/content.bin", "rb").read()
with zipfile.ZipFile(d + "/methods.zip", "w") as z:
    z.writestr("first.txt", b"not the audio")
    z.writestr(zipfile.ZipInfo("stored.bin"), data, compress_type=zipfile.ZIP_STORED)
    z.writestr("deflated.bin", data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    z.writestr("bzip2.bin", data, compress_type=zipfile.ZIP_BZIP2)
    z.writestr("lzma.bin", data, compress_type=zipfile.ZIP_LZMA)
    z.comment = b"a comment"
with zipfile.ZipFile(d + "/zip64.zip", "w", compression=zipfile.ZIP_DEFLATED) as z:
    with z.open("deflated.bin", "w", force_zip64=True) as f:
        f.write(data)
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(d + "/streamed.zip", "wb") as raw:
    raw.write(b"#!/bin/sh\nexit 0\n")
    with zipfile.ZipFile(Unseekable(raw), "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("deflated.bin", data)
)PY";
  {
    std::ofstream(dir / "make.py") << script;
  }
  // A Python error gives a non-zero status and stops the test here, before any missing archive is
  // read.
  ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir / "make.py").string() + " " + dir.string()).c_str()), 0);

  auto methods = ZipReader::open(*read_file_bytes(dir / "methods.zip"));
  ASSERT_TRUE(methods.has_value()) << zip_error_text(methods.error());
  EXPECT_EQ(methods->size(), 5u);
  for (const char* name : {"stored.bin", "deflated.bin", "bzip2.bin"}) {
    auto i = methods->index_of(name);
    ASSERT_TRUE(i.has_value()) << name;
    auto bytes = methods->read(*i);
    ASSERT_TRUE(bytes.has_value()) << name << ": " << zip_error_text(bytes.error());
    EXPECT_EQ(*bytes, content) << name;
  }
  // Index 0 is the entry written first, so asking for the others by name above did not just return
  // the first one.
  EXPECT_EQ(*methods->read(0), text_bytes("not the audio"));
  // The unsupported method spoils only its own entry: the archive opened and its other entries
  // were read.
  auto lzma = methods->read(*methods->index_of("lzma.bin"));
  ASSERT_FALSE(lzma.has_value());
  EXPECT_EQ(zip_error_text(lzma.error()), "unsupported Zip archive: Compression method not supported");

  // The streamed archive follows 17 bytes of shell script. Python cannot ask that stream for its
  // position and counts from 0, so the recorded offsets are 17 too small and the reader has to
  // make up the difference.
  for (const char* file : {"zip64.zip", "streamed.zip"}) {
    auto z = ZipReader::open(*read_file_bytes(dir / file));
    ASSERT_TRUE(z.has_value()) << file << ": " << zip_error_text(z.error());
    auto bytes = z->read(*z->index_of("deflated.bin"));
    ASSERT_TRUE(bytes.has_value()) << file << ": " << zip_error_text(bytes.error());
    EXPECT_EQ(*bytes, content) << file;
  }

  // zstd, and the system's unzip agreeing that our own archive is sound.
  auto zstd = ZipReader::open(hand_built_zstd_zip("z.bin", content));
  ASSERT_TRUE(zstd.has_value());
  EXPECT_EQ(*zstd->read(0), content);

  auto ours = write_single_entry_zip("audio.wav", content, {});
  std::ofstream(dir / "ours.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(ours->data()), static_cast<std::streamsize>(ours->size()));
  EXPECT_EQ(std::system(("unzip -tq " + (dir / "ours.zip").string() + " > /dev/null").c_str()), 0);
}

TEST(ZipArchive, DamageGivesTheReaderTexts) {
  const Bytes content = sample_content();
  const Bytes good = *write_single_entry_zip("audio.wav", content, {});

  auto open_text = [](Bytes b) {
    auto r = ZipReader::open(std::move(b));
    return r ? std::string("opened") : zip_error_text(r.error());
  };
  EXPECT_EQ(open_text(text_bytes("this is no archive at all, just text")),
            "invalid Zip archive: Could not find central directory end");
  EXPECT_EQ(open_text({}), "invalid Zip archive: Could not find central directory end");
  // Takes away the 22-byte end record and the last 8 bytes of the directory.
  Bytes cut(good.begin(), good.end() - 30);
  EXPECT_EQ(open_text(cut), "invalid Zip archive: Could not find central directory end");

  // A flipped byte in the compressed data: inflating fails or the CRC does not match.
  Bytes flipped = good;
  // The packed data starts after the 30-byte local header and the 9-byte name, so this changes the
  // byte 100 into it.
  flipped[30 + 9 + 100] ^= 0x55;
  auto r = ZipReader::open(flipped);
  ASSERT_TRUE(r.has_value());
  auto bytes = r->read(0);
  ASSERT_FALSE(bytes.has_value());
  const std::string text = zip_error_text(bytes.error());
  EXPECT_TRUE(text == "Invalid checksum" || text == "Invalid compressed data") << text;

  // A wrong CRC in the directory with intact data.
  Bytes bad_crc = good;
  // Counted from the back: the 22-byte end record, then the only directory record, 46 fixed bytes
  // and the 9-byte name. Offsets 16 and 8 within it are the CRC and the flags.
  const std::size_t cd = bad_crc.size() - 22 - (46 + 9);
  bad_crc[cd + 16] ^= 1;
  auto c = ZipReader::open(bad_crc);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(zip_error_text(c->read(0).error()), "Invalid checksum");

  // A local header that is not one.
  Bytes bad_local = good;
  // Breaks the local header's signature. The directory is intact, so the archive opens and the
  // fault shows when the entry is located.
  bad_local[0] = 'X';
  auto l = ZipReader::open(bad_local);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(zip_error_text(l->locate(0).error()), "invalid Zip archive: Invalid local file header");

  // An encrypted entry.
  Bytes encrypted = good;
  // Bit 0 of the flags marks an encrypted entry; the data itself is unchanged, so the refusal
  // comes from the flag.
  encrypted[cd + 8] |= 1;
  auto e = ZipReader::open(encrypted);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(zip_error_text(e->read(0).error()), "unsupported Zip archive: Encrypted files are not supported");

  // A ZIP64 locator whose offset lies just below 2^64: the end record it names
  // would wrap around to before the archive.
  EXPECT_EQ(open_text(wrapping_zip64_locator()), "invalid Zip archive: Could not find ZIP64 central directory end");

  // An empty archive opens; asking for an entry is "not found".
  Bytes empty;
  put32(empty, 0x06054b50);
  // With the signature this makes a bare 22-byte end record whose entry count is zero.
  for (int i = 0; i < 9; ++i) put16(empty, 0);
  auto none = ZipReader::open(empty);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->size(), 0u);
  EXPECT_EQ(zip_error_text(none->read(0).error()), "specified file not found in archive");
}

}  // namespace
}  // namespace murmel
