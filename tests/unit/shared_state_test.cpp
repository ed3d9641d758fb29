/*
 * Checks the lock wrapper that becomes unusable once a holder fails, and the functions that choose
 * the data folder. The lock tests throw exceptions through scopes that own a guard; the folder
 * tests change the environment and working directory for one scope at a time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "shell/data_folders.h"
#include "shell/locked.h"
#include "temp_folder.h"

namespace murmel {
namespace {

using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempFolder;

TEST(Locked, AHolderThatFailsLeavesTheLockUnusable) {
  Locked<int> cell(1);
  {
    auto guard = cell.lock();
    ASSERT_TRUE(guard.has_value());
    **guard = 2;
  }
  EXPECT_EQ(cell.get(), 2);  // a normal release keeps it usable

  try {
    auto guard = cell.lock();
    **guard = 3;
    // Leaves the scope while the guard is held, so the guard is released by unwinding. That
    // poisons the cell, and lock() then returns no guard.
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(cell.is_poisoned());
  EXPECT_FALSE(cell.lock().has_value());
}

// A lock taken and released by a destructor that runs while another exception
// unwinds is a normal use, not a failure of its holder.
TEST(Locked, UseDuringUnrelatedUnwindingDoesNotPoison) {
  Locked<int> cell(0);
  // Its destructor takes and releases the guard entirely within the unwinding. A rule that poisons
  // whenever an exception is in flight at release would fail here; what counts is whether the
  // unwinding began while the guard was held.
  struct TouchOnExit {
    Locked<int>& cell;
    ~TouchOnExit() {
      auto guard = cell.lock();
      if (guard) **guard += 1;
    }
  };
  try {
    TouchOnExit touch{cell};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(cell.is_poisoned());
  EXPECT_EQ(cell.get(), 1);
}

TEST(DataFolders, ResolveAppDataDir) {
  TempFolder dir;
  // The last-resort folder is the relative path "data", so the check that it was not created needs
  // a known, empty working directory.
  ScopedCwd cwd(dir.path);
  {
    ScopedEnv xdg("XDG_DATA_HOME", (dir.path / "xdg").string());
    ScopedEnv home("HOME", (dir.path / "home").string());
    EXPECT_EQ(resolve_app_data_dir(), dir.path / "xdg" / "com.murmel.app");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "xdg" / "com.murmel.app"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (dir.path / "home").string());
    // Without XDG_DATA_HOME the folder lies under HOME, and the missing parents are created along
    // with it.
    EXPECT_EQ(resolve_app_data_dir(), dir.path / "home" / ".local" / "share" / "com.murmel.app");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "home" / ".local" / "share" / "com.murmel.app"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(resolve_app_data_dir(), std::filesystem::path("data"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "data"));  // relative, not created
  }
  {
    // A file at the folder's place counts as existing: returned, nothing created.
    std::filesystem::create_directories(dir.path / "f");
    std::ofstream(dir.path / "f" / "com.murmel.app") << "x";
    ScopedEnv xdg("XDG_DATA_HOME", (dir.path / "f").string());
    EXPECT_EQ(resolve_app_data_dir(), dir.path / "f" / "com.murmel.app");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "f" / "com.murmel.app"));
  }
}

TEST(DataFolders, EffectiveDataDir) {
  AppState state;
  state.app_data_dir = "/app";
  EXPECT_EQ(effective_data_dir(state), std::filesystem::path("/app"));
  // An empty data path still counts as set and wins over the application's folder. The path is
  // handed on as given, whether or not it exists.
  state.data_path.set("");
  EXPECT_EQ(effective_data_dir(state), std::filesystem::path(""));
  state.data_path.set("relative/missing");
  EXPECT_EQ(effective_data_dir(state), std::filesystem::path("relative/missing"));
}

}  // namespace
}  // namespace murmel
