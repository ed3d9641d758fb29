// kill -9 in the middle of recording-archive writes, many times: every archive
// left behind is whole (deciphers, opens and holds the complete WAVE file) or
// absent.
//
// Writing an archive's bytes takes microseconds, so a kill would seldom land
// inside the write. The child writes through a disk that takes at most 4 KB a
// call and pauses before each, so most kills land in the middle of an archive;
// the kills are spread over the time a few archives take on this machine.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "lib/installation.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/passphrase_cipher.h"
#include "speech/recording_archive.h"
#include "speech/zip_archive.h"
#include "../unit/temp_folder.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

class SlowDisk : public platform::FileSystemWrapper {
 public:
  SlowDisk() : FileSystemWrapper(platform::FileSystem::Default()) {}
  Result<std::size_t> write(platform::NativeFile file, std::span<const std::uint8_t> data) override {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    return target().write(file, data.first(std::min<std::size_t>(data.size(), 4096)));
  }
};

TEST(RecordingArchiveKill, EveryArchiveIsWholeOrAbsent) {
  const testing::TempFolder data;
  // One second of noise: it does not deflate, so an archive is about 32 KB.
  std::mt19937 random(12345);
  std::vector<float> samples(16000);
  for (float& s : samples) s = std::uniform_real_distribution<float>(-0.5f, 0.5f)(random);
  // The kills are spread over about four archives' time, measured here: a
  // sanitizer build or a busy machine writes several times slower.
  const auto one_archive = [&] {
    const testing::TempFolder elsewhere;
    SlowDisk disk;
    const platform::ScopedFileSystem slow(disk);
    const auto start = std::chrono::steady_clock::now();
    (void)write_recording_archive(elsewhere.path, samples);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }();
  constexpr int ROUNDS = 60;
  int kills = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SlowDisk disk;
      const platform::ScopedFileSystem slow(disk);
      (void)!::write(ready[1], "r", 1);  // the clock starts here, not at the fork
      for (;;) (void)write_recording_archive(data.path, samples);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, 4 * one_archive.count())(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    kills += WIFSIGNALED(status) ? 1 : 0;
  }
  EXPECT_EQ(kills, ROUNDS);

  const PassphraseCipher cipher(recording_passphrase());
  int archives = 0;
  for (const auto& entry : fs::directory_iterator(data.path / "recordings")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("rec_")) continue;  // a killed writer's temporary file is no archive
    ++archives;
    auto bytes = read_file_bytes(entry.path());
    ASSERT_TRUE(bytes) << name;
    auto plain = cipher.decrypt(*bytes);
    ASSERT_TRUE(plain) << name << " (" << bytes->size() << " bytes) does not decipher";
    auto zip = ZipReader::open(std::move(*plain));
    ASSERT_TRUE(zip) << name;
    auto wave = zip->read(0);
    ASSERT_TRUE(wave) << name;
    EXPECT_EQ(wave->size(), 44u + 2 * samples.size()) << name;
  }
  EXPECT_GT(archives, 0);
  std::printf("%d kills, %d whole archives (one takes %lld us)\n", kills, archives,
              static_cast<long long>(one_archive.count()));
}

}  // namespace
}  // namespace murmel
