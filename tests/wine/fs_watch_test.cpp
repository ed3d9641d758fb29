// Watching files and folders on Windows: what a change reports (its kind and
// the path it touched), nothing below a folder unless recursive, and for a
// watched file only that file.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "lib/utf8.h"
#include "platform/fs_watch.h"

namespace fs = std::filesystem;
using namespace murmel;

namespace {

// Collects events as "kind path" lines. The callback may run on the watch's thread while the test
// reads, so the mutex guards the set; repeated events collapse into one. The callback holds
// `this`, so declare a Seen before its watch, which is then destroyed first.
class Seen {
 public:
  FsWatchCallback callback() {
    return [this](const std::string& kind, const std::vector<std::string>& paths) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& p : paths) events_.insert(kind + " " + p);
    };
  }
  // True once `event` came (within 5 s).
  bool saw(const std::string& event) {
    // A hundred rounds of 50 ms. The lock ends with the loop body, before Sleep, so the callback
    // can add events in between.
    for (int i = 0; i < 100; ++i, Sleep(50)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (events_.count(event)) return true;
    }
    return false;
  }
  std::set<std::string> all() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> events_;
};

class FsWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps runs at the same time apart; the removal below clears what an earlier
    // process with the same id left.
    root_ = fs::temp_directory_path() / (L"fs-watch-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(root_);
    fs::create_directories(root_ / L"sub");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string text(const fs::path& p) { return path_text(p); }
  fs::path root_;
};

void write(const fs::path& p, const char* text) { std::ofstream(p, std::ios::binary) << text; }

}  // namespace

TEST_F(FsWatchTest, ReportsEachKindWithThePathItTouched) {
  // Both rounds use the same folder, so each removes its files at the end; otherwise the second
  // would see no "create".
  for (const bool recursive : {true, false}) {
    SCOPED_TRACE(recursive ? "recursive" : "this folder only");
    Seen seen;
    auto watch = start_fs_watch({root_}, recursive);
    ASSERT_TRUE(watch) << watch.error();
    run_fs_watch(*watch, seen.callback());
    Sleep(100);
    // The umlaut and sharp s also check that names reach the callback as correct UTF-8.
    const fs::path file = root_ / L"Grüße.txt";
    write(file, "a");
    EXPECT_TRUE(seen.saw("create " + text(file)));
    write(file, "ab");
    EXPECT_TRUE(seen.saw("modify " + text(file)));
    fs::rename(file, root_ / L"renamed.txt");
    EXPECT_TRUE(seen.saw("rename " + text(file)));
    EXPECT_TRUE(seen.saw("rename " + text(root_ / L"renamed.txt")));
    fs::remove(root_ / L"renamed.txt");
    EXPECT_TRUE(seen.saw("remove " + text(root_ / L"renamed.txt")));

    // Below the folder only when recursive. Wine 8 reports nothing below a
    // folder even then (measured), so only the refusal is checked here.
    const fs::path below = root_ / L"sub" / L"below.txt";
    write(below, "x");
    if (!recursive) {
      // An event that must not come cannot be waited for, so it gets a fixed time to show up.
      Sleep(300);
      EXPECT_EQ(seen.all().count("create " + text(below)), 0u);
    }
    fs::remove(below);
    watch->reset();  // stops and joins
  }
}

TEST_F(FsWatchTest, AWatchedFileReportsOnlyItself) {
  const fs::path watched = root_ / L"settings.json", other = root_ / L"other.json";
  write(watched, "{}");
  Seen seen;
  auto watch = start_fs_watch({watched}, false);
  ASSERT_TRUE(watch) << watch.error();
  run_fs_watch(*watch, seen.callback());
  Sleep(100);
  // Written before the watched file, so a report about it would be due by the time the awaited one
  // arrives.
  write(other, "{}");
  write(watched, "{\"a\":1}");
  EXPECT_TRUE(seen.saw("modify " + text(watched)));
  for (const auto& event : seen.all()) EXPECT_EQ(event.find("other.json"), std::string::npos) << event;
}

TEST_F(FsWatchTest, AMissingPathIsAnError) {
  auto watch = start_fs_watch({root_ / L"missing"}, false);
  ASSERT_FALSE(watch);
  // Code 2 is ERROR_FILE_NOT_FOUND. Only the code is compared, because the system's message
  // depends on its language.
  EXPECT_NE(watch.error().find("(os error 2)"), std::string::npos) << watch.error();
}
