#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "failing_disk.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "temp_folder.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::FailingDisk;
using testing::TempFolder;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, AFailureAnywhereKeepsTheOldFileAndLeavesNoTemporary) {
  using Op = FailingDisk::Op;
  const std::pair<Op, int> cases[] = {{Op::OpenForWriting, EROFS}, {Op::Write, ENOSPC}, {Op::Sync, EIO},
                                      {Op::Rename, EXDEV}};
  for (auto [op, code] : cases) {
    TempFolder dir;
    const fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(write_file_atomic(file, "old", Access::Shared));
    {
      FailingDisk disk(op, code);
      const auto written = write_file_atomic(file, "new content", Access::Shared);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), platform::os_error_text(code));
    }
    EXPECT_EQ(*read_file_text(file), "old");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"});
  }
}

TEST(AtomicWrite, KeepsTheFilesModeAndWritesThroughALink) {
  TempFolder dir;
  const fs::path file = dir.path / "settings.json";
  ASSERT_TRUE(write_file_atomic(file, "one", Access::OwnerOnly));
  fs::permissions(file, fs::perms(0640));
  ASSERT_TRUE(write_file_atomic(file, "two", Access::OwnerOnly));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));

  // A settings file kept elsewhere and linked in stays linked.
  fs::create_directories(dir.path / "dotfiles");
  fs::rename(file, dir.path / "dotfiles" / "settings.json");
  fs::create_symlink("dotfiles/settings.json", file);
  ASSERT_TRUE(write_file_atomic(file, "three", Access::OwnerOnly));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(*read_file_text(dir.path / "dotfiles" / "settings.json"), "three");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

TEST(AtomicWrite, ADownloadThatFailsToCommitLeavesNothing) {
  TempFolder dir;
  const fs::path target = dir.path / "model.onnx";
  auto file = OutputFile::create_beside(target);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all("partial"));
  FailingDisk disk(FailingDisk::Op::Sync, EIO);
  EXPECT_EQ(file->commit_as(target).error(), disk.text());
  EXPECT_TRUE(names_in(dir.path).empty());
}

TEST(FileLayer, ReadsStopAtTheirLimit) {
  TempFolder dir;
  std::ofstream(dir.path / "ten") << "0123456789";
  EXPECT_EQ(read_file_bytes(dir.path / "ten", 10)->size(), 10u);
  EXPECT_EQ(read_file_bytes(dir.path / "ten", 9).error(), "File too large (os error 27)");
}

TEST(FileLayer, APathWithANulByteIsRefusedEverywhere) {
  TempFolder dir;
  const fs::path nul = dir.path.string() + std::string("/x\0.wav", 7);
  std::ofstream(dir.path / "x") << "secret";  // what the C library would open
  EXPECT_EQ(read_file_bytes(nul).error(), platform::NUL_IN_PATH);
  EXPECT_EQ(write_file_atomic(nul, "a", Access::Shared).error(), platform::NUL_IN_PATH);
  EXPECT_EQ(platform::create_directories(nul / "sub", Access::OwnerOnly).error(), platform::NUL_IN_PATH);
  EXPECT_EQ(platform::remove_file(nul).error(), platform::NUL_IN_PATH);
  EXPECT_FALSE(metadata_readable(nul));
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace murmel
