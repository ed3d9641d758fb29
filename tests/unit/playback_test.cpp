/*
 * Runs prepare_audio_for_playback on files in a temporary folder. A recording archive is a zip
 * encrypted with the recording passphrase: it is decrypted, its entry is written to playback_cache
 * below the data folder, and later calls are answered from that file. A path ending in ".wav"
 * skips all this and is read directly. The tests compare the returned bytes or error text, the
 * debug-log events and the files left in the cache.
 */
#include "commands/playback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../support/recording_app.h"
#include "platform/passphrase_cipher.h"
#include "platform/files.h"
#include "lib/installation.h"
#include "speech/recording_archive.h"
#include "speech/zip_archive.h"
#include "temp_folder.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingApp;

class Playback : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "in");
    // The cache lies below this folder as long as data_path is not set; once set, data_path takes
    // its place.
    state_.app_data_dir = root_ / "appdata";
    fs::create_directories(state_.app_data_dir);
  }

  fs::path put(const std::string& name, const Bytes& bytes) {
    const fs::path p = root_ / "in" / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before play reads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  // Encrypts with the real recording passphrase, so that a refusal of such a file comes from the
  // zip inside and not from the decryption.
  fs::path put_archive(const std::string& name, const Bytes& zip) {
    return put(name, PassphraseCipher(recording_passphrase()).encrypt(zip));
  }
  Result<Bytes> play(const fs::path& p) { return prepare_audio_for_playback(state_, app_, p.string()); }
  std::vector<std::string> logs() {
    std::vector<std::string> out;
    for (const auto& j : app_->payloads("debug-log")) out.push_back(j.get<std::string>());
    return out;
  }

  testing::TempFolder scratch_;
  // Initialized from scratch_, which must therefore stay declared above it.
  const fs::path root_ = scratch_.path;
  AppState state_;
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
};

TEST_F(Playback, ArchiveIsExtractedOnceThenServedFromTheCache) {
  std::vector<float> samples(8000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 100) / 200.0f;
  const std::string path = write_recording_archive(root_ / "in", samples);
  ASSERT_FALSE(path.empty());
  const std::string stem = fs::path(path).stem().string();
  const fs::path cache = state_.app_data_dir / "playback_cache" / (stem + ".wav");

  auto first = play(path);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(*first, encode_wave(samples));
  EXPECT_EQ(*read_file_bytes(cache), *first);
  auto second = play(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(logs(), (std::vector<std::string>{"Playback: Extracted to " + cache.string(),
                                              "Playback: Using cached file " + cache.string()}));

  // A cache file is taken as it is, whatever it holds.
  std::ofstream(cache, std::ios::trunc) << "stale";
  EXPECT_EQ(*play(path), (Bytes{'s', 't', 'a', 'l', 'e'}));

  // With another data folder the same archive is extracted again there.
  state_.data_path.set((root_ / "other").string());
  // Drops the earlier events, so that the check below sees only the new extraction.
  app_->clear();
  ASSERT_TRUE(play(path).has_value());
  EXPECT_TRUE(fs::exists(root_ / "other" / "playback_cache" / (stem + ".wav")));
  EXPECT_EQ(logs(), (std::vector<std::string>{"Playback: Extracted to " +
                                              (root_ / "other" / "playback_cache" / (stem + ".wav")).string()}));
}

TEST_F(Playback, CacheFileIsNamedByTheStem) {
  const Bytes zip = *write_single_entry_zip("audio.wav", Bytes{1, 2, 3}, {});
  struct Case {
    std::string name, cache;
  };
  // Only the last extension is replaced: "a.b.c" gives "a.b.wav". A leading dot starts no
  // extension, so ".hidden" keeps its whole name.
  for (const Case& c : {Case{"rec_42.recpak", "rec_42.wav"}, Case{"a.b.c", "a.b.wav"}, Case{"noext", "noext.wav"},
                        Case{".hidden", ".hidden.wav"}, Case{"x.WAV", "x.wav"}}) {
    const fs::path p = put_archive(c.name, zip);
    auto bytes = play(p);
    ASSERT_TRUE(bytes.has_value()) << c.name << ": " << bytes.error();
    EXPECT_TRUE(fs::exists(state_.app_data_dir / "playback_cache" / c.cache)) << c.name;
  }
}

TEST_F(Playback, WavPathsAreAnsweredUnchanged) {
  const Bytes not_audio = {'n', 'o', 't', ' ', 'w', 'a', 'v', 'e'};
  // The bytes are no wave data and still come back: nothing is parsed, logged or cached on this
  // path.
  EXPECT_EQ(*play(put("plain.wav", not_audio)), not_audio);
  EXPECT_TRUE(app_->events().empty());
  EXPECT_FALSE(fs::exists(state_.app_data_dir / "playback_cache"));
  // The suffix is compared byte for byte: in capitals the file is taken for an archive.
  const Bytes wave = encode_wave(std::vector<float>(16, 0.1f));
  auto upper = play(put("loud.WAV", wave));
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error(), "Failed to decrypt audio file");
  EXPECT_EQ(logs(), std::vector<std::string>{"Playback: Decryption failed"});

  // A NUL byte must not cut the ".wav" off: the C library would open secret.txt.
  const fs::path secret = put("secret.txt", not_audio);
  // The explicit length 5 keeps the NUL and the four characters after it; without it the string
  // would end at the NUL.
  auto cut = prepare_audio_for_playback(state_, app_, secret.string() + std::string("\0.wav", 5));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "file name contained an unexpected NUL byte");
}

TEST_F(Playback, EntryChoiceAndFailures) {
  // Another entry name: the first entry plays.
  const Bytes other = {9, 8, 7, 6};
  EXPECT_EQ(*play(put_archive("other.recpak", *write_single_entry_zip("voice.raw", other, {}))), other);

  struct Case {
    std::string name;
    Bytes zip;
    std::string error;
  };
  // The signature of the zip end record. Filled up with zeros to its 22 bytes it is a valid
  // archive without entries, so the failure comes from looking for an entry.
  Bytes empty_zip = {0x50, 0x4b, 0x05, 0x06};
  empty_zip.resize(22, 0);
  Bytes bad_crc = *write_single_entry_zip("audio.wav", Bytes(1000, 5), {});
  // Counts back from the end: 22 bytes of end record, then the directory entry of 46 fixed bytes
  // and the 9 letters of "audio.wav". Its CRC starts at offset 16, and one flipped bit makes it
  // disagree with the data.
  bad_crc[bad_crc.size() - 22 - (46 + 9) + 16] ^= 1;
  const Case cases[] = {
      {"text.recpak", Bytes{'h', 'e', 'l', 'l', 'o'}, "invalid Zip archive: Could not find central directory end"},
      {"empty.recpak", empty_zip, "specified file not found in archive"},
      {"crc.recpak", bad_crc, "Invalid checksum"},
  };
  for (const auto& c : cases) {
    auto r = play(put_archive(c.name, c.zip));
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The failed extraction left no cache file that a later call would take.
  EXPECT_FALSE(fs::exists(state_.app_data_dir / "playback_cache" / "crc.wav"));

  auto missing = play(root_ / "in" / "gone.recpak");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

  // A file larger than its format allows is refused before it is read (sparse:
  // it takes no room on the disk).
  for (const auto& [name, size] : {std::pair{"huge.wav", MAX_WAVE_FILE_BYTES + 1},
                                   std::pair{"huge.recpak", MAX_RECORDING_FILE_BYTES + 1}}) {
    const fs::path p = put(name, {});
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(p, size);
    auto r = play(p);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "File too large (os error 27)") << name;
  }
}

}  // namespace
}  // namespace murmel
