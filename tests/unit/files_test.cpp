#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <tuple>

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

constexpr uid_t NOBODY = 65534;

// Every entry of a folder as lstat sees it: name, type and mode, owner, group.
std::vector<std::tuple<std::string, mode_t, uid_t, gid_t>> entries_in(const fs::path& folder) {
  std::vector<std::tuple<std::string, mode_t, uid_t, gid_t>> entries;
  for (const auto& name : names_in(folder)) {
    struct stat st{};
    ::lstat((folder / name).c_str(), &st);
    entries.emplace_back(name, st.st_mode, st.st_uid, st.st_gid);
  }
  return entries;
}

// `count` links in a row from `from`, in its folder; the last leads to `end`.
void chain_of_links(const fs::path& from, int count, const std::string& end) {
  fs::path at = from;
  for (int i = 1; i < count; ++i) {
    const std::string next = "link" + std::to_string(i);
    fs::create_symlink(next, at);
    at = from.parent_path() / next;
  }
  fs::create_symlink(end, at);
}

// A settings file linked in from elsewhere, with different things at the far
// end of the link: only a regular file or nothing is written there, and the
// link always stays. Another user's file keeps its owner (root only). A loop,
// or more links in a row than the system follows (40), is refused as the
// system refuses it, and nothing changes.
TEST(AtomicWrite, ThroughALinkOnlyARegularFileIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // what the link leads to
    std::string refused;                        // empty: written
    bool root_only = false;
  };
  const std::string too_many_links = platform::os_error_text(ELOOP);
  const Case cases[] = {
      {"a regular file", [](const fs::path& p) { std::ofstream(p) << "old"; }, ""},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, platform::NOT_A_REGULAR_FILE},
      {"nothing", [](const fs::path&) {}, ""},
      {"another user's file",
       [](const fs::path& p) {
         std::ofstream(p) << "old";
         ASSERT_EQ(::chown(p.c_str(), NOBODY, NOBODY), 0);
         fs::permissions(p, fs::perms(0640));
       },
       "", true},
      {"a loop of links",
       [](const fs::path& p) {
         fs::create_symlink("loop", p);
         fs::create_symlink(p.filename(), p.parent_path() / "loop");
       },
       too_many_links},
      // With the link itself: 40 links in a row, then 41.
      {"a file at the end of 39 more links",
       [](const fs::path& p) {
         std::ofstream(p.parent_path() / "end") << "old";
         chain_of_links(p, 39, "end");
       },
       ""},
      {"a file at the end of 40 more links",
       [](const fs::path& p) {
         std::ofstream(p.parent_path() / "end") << "old";
         chain_of_links(p, 40, "end");
       },
       too_many_links},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_only && ::geteuid() != 0) continue;
    TempFolder dir;
    const fs::path link = dir.path / "settings.json", target = dir.path / "dotfiles" / "settings.json";
    fs::create_directories(target.parent_path());
    c.make(target);
    const auto before = entries_in(target.parent_path());
    fs::create_symlink("dotfiles/settings.json", link);

    const auto written = write_file_atomic(link, "new", Access::OwnerOnly);
    EXPECT_EQ(written ? "written" : written.error(), c.refused.empty() ? "written" : c.refused);
    if (c.refused.empty()) {
      EXPECT_EQ(*read_file_text(target), "new");
    }
    EXPECT_TRUE(fs::is_symlink(link));
    // What was there keeps its type, mode, owner and group, and no temporary is left.
    if (before.empty()) {
      EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"settings.json"});
    } else {
      EXPECT_EQ(entries_in(target.parent_path()), before);
    }
  }
}

// A user who may write another's file but may not give a file away: the
// rewrite is refused and the file stays as it was, with its owner.
TEST(AtomicWrite, AFileWhoseOwnerCannotBeKeptIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to become another user";
  TempFolder dir;
  fs::permissions(dir.path, fs::perms(0777));
  const fs::path file = dir.path / "shared.json";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms(0666));
  EXPECT_EXIT(
      {
        if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) std::_Exit(2);
        const auto written = write_file_atomic(file, "new", Access::Shared);
        std::fprintf(stderr, "%s\n", written ? "written" : written.error().c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "Permission denied \\(os error 13\\)");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(*read_file_text(file), "old");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"shared.json"});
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
