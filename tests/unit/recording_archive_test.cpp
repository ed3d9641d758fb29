/*
 * Checks how samples become a wave file and then an encrypted zip in the recordings folder. The
 * first test looks at the encoded bytes directly; the second writes a real archive and hands it to
 * outside programs, so an error shared by the project's own writer and reader can't hide. The
 * remaining tests make the folder or a disk operation fail and expect an empty path. Each test
 * that writes works in its own temporary folder.
 */
#include "speech/recording_archive.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "failing_disk.h"
#include "lib/installation.h"
#include "platform/files.h"
#include "temp_folder.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

// Gives the digest as lowercase hex, the form in which openssl takes a key. The 02 in the format
// keeps leading zeros, so a byte 0x0a becomes "0a" and the result is always 64 digits.
std::string sha256_hex(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  char buf[3];
  for (unsigned char c : digest) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    hex += buf;
  }
  return hex;
}

// Samples are multiplied by 32767, limited to the 16-bit range and cut towards zero: 0.5 gives
// 16383.5 and so 16383, while 1.5 gives about 49150 and so 32767. Hence -1.0 ends at -32767 but
// -1.5 reaches -32768. NaN becomes 0.
TEST(RecordingArchive, WaveSamplesAreScaledClampedAndTruncated) {
  const float in[] = {0.0f, 1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.5f, NAN, -0.00001f, INFINITY};
  const std::int16_t expected[] = {0, 32767, -32767, 32767, -32768, 16383, -16383, 0, 0, 32767};
  const Bytes wave = encode_wave(in);
  ASSERT_EQ(wave.size(), 44u + 2 * std::size(in));
  for (std::size_t i = 0; i < std::size(in); ++i) {
    // Samples follow the 44-byte header with the low byte first; the cast to 16 bits restores the
    // sign.
    const auto s = static_cast<std::int16_t>(wave[44 + 2 * i] | (wave[45 + 2 * i] << 8));
    EXPECT_EQ(s, expected[i]) << "sample " << i;
  }
}

// The archive as a stranger reads it: openssl deciphers it with the
// passphrase's SHA-256 as key and a zero IV, Python's zipfile and wave
// modules and unzip take it apart.
TEST(RecordingArchive, IndependentToolsReadTheArchive) {
  const testing::TempFolder scratch;
  const fs::path& dir = scratch.path;
  std::vector<float> samples(24000);  // 1.5 s
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(float(i) * 0.05f);

  // Clock readings before and after the write bracket the milliseconds in the file name, so the
  // check needs no tolerance.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string path = write_recording_archive(dir, samples);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(path, m, std::regex(".*/recordings/rec_([0-9]+)\\.recpak")));
  EXPECT_EQ(fs::path(path).parent_path(), dir / "recordings");
  const long long ms = std::stoll(m[1]);
  EXPECT_GE(ms, before);
  EXPECT_LE(ms, after);

  const std::string zip = (dir / "plain.zip").string();
  // The -K option takes the raw key in hex, so openssl derives nothing itself and the key must be
  // exactly the passphrase's digest.
  const std::string decipher = "openssl enc -d -aes-256-cbc -K " + sha256_hex(recording_passphrase()) +
                               " -iv 00000000000000000000000000000000 -in " + path + " -out " + zip;
  ASSERT_EQ(std::system(decipher.c_str()), 0);
  // unzip -t unpacks in memory and compares the stored checksum.
  EXPECT_EQ(std::system(("unzip -tq " + zip + " > /dev/null").c_str()), 0);

  // A failed assert makes Python exit with a non-zero status, which the test sees through
  // std::system. The 24000 samples take 48000 bytes; the RIFF size is 36 more, because it leaves
  // out the first 8 of the 44 header bytes. The second sample is 0.5 * sin(0.05) * 32767, about
  // 818.8, and so 818. The PK 06 06 and PK 06 07 marks would belong to zip64 records.
  const std::string check = R"PY(
import sys, zipfile, wave, io, datetime, struct
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
assert [i.filename for i in infos] == ["audio.wav"], infos
i = infos[0]
assert i.compress_type == zipfile.ZIP_DEFLATED, i.compress_type
assert i.external_attr >> 16 == 0o100755, hex(i.external_attr)
assert i.file_size == 44 + 48000, i.file_size
assert not i.extra, i.extra
now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
stamp = datetime.datetime(*i.date_time)
assert abs((now - stamp).total_seconds()) < 120, (now, stamp)
raw = open(sys.argv[1], "rb").read()
assert b"PK\x06\x06" not in raw and b"PK\x06\x07" not in raw
data = z.read("audio.wav")
assert data[:4] == b"RIFF" and struct.unpack("<I", data[4:8])[0] == 36 + 48000
w = wave.open(io.BytesIO(data))
assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == (1, 2, 16000, 24000)
assert struct.unpack("<hh", w.readframes(2)) == (0, int(0.5 * __import__("math").sin(0.05) * 32767))
)PY";
  {
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python reads it.
    std::ofstream(dir / "check.py") << check;
  }
  EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir / "check.py").string() + " " + zip).c_str()), 0);
}

TEST(RecordingArchive, NoFileWhenTheRecordingsFolderCannotBeMade) {
  const testing::TempFolder scratch;
  const fs::path& dir = scratch.path;
  // A regular file holding the name makes creating the folder fail, whatever rights the test runs
  // with. It must still be a file afterwards.
  std::ofstream(dir / "recordings") << "a file where the folder should be";
  std::vector<float> samples(1000, 0.1f);
  EXPECT_EQ(write_recording_archive(dir, samples), "");
  EXPECT_TRUE(fs::is_regular_file(dir / "recordings"));
}

// A full disk must not leave a cut-off archive behind a path that the
// "asr-result" line names: no path, and no file at all.
TEST(RecordingArchive, AFailedWriteLeavesNoFileAndNoPath) {
  using Op = testing::FailingDisk::Op;
  for (Op op : {Op::OpenForWriting, Op::Write, Op::Sync, Op::Rename}) {
    const testing::TempFolder scratch;
    // The folder exists beforehand, so the failure falls on writing the archive and not on making
    // its folder.
    fs::create_directories(scratch.path / "recordings");
    {
      // The failure is confined to this block, so the folder is inspected with a working disk
      // again.
      testing::FailingDisk disk(op, ENOSPC);
      EXPECT_EQ(write_recording_archive(scratch.path, std::vector<float>(16000, 0.1f)), "");
    }
    // An empty folder also rules out a leftover under a temporary name, as could remain when the
    // rename fails.
    EXPECT_TRUE(fs::is_empty(scratch.path / "recordings")) << static_cast<int>(op);
  }
}

}  // namespace
}  // namespace murmel
