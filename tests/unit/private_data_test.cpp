// The settings, store entries, recordings and playback copies are private:
// created owner-only, tightened at start-up for older installations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "../support/recording_app.h"
#include "app/setup_backend.h"
#include "commands/playback.h"
#include "commands/secure_store.h"
#include "shell/data_folders.h"
#include "shell/settings_files.h"
#include "speech/recording_archive.h"
#include "temp_folder.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempFolder;

// A failed lstat gives 01000, a bit that the 0777 mask strips from real modes, so a missing path
// can't match an expected mode. lstat reports on a link itself, not its target.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// The umask belongs to the whole process, so the destructor puts the old one back for the tests
// that follow.
struct ScopedUmask {
  explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

TEST(PrivateData, WhatTheProgramCreatesIsOwnerOnly) {
  // With 022 a plain create would come out as 0755 or 0644, so the owner-only modes below have to
  // come from the program, not from a strict umask in the environment.
  ScopedUmask umask(022);
  TempFolder dir;
  ScopedEnv xdg("XDG_DATA_HOME", (dir.path / "share").string());
  AppState state;
  state.app_data_dir = resolve_app_data_dir();
  ASSERT_TRUE(set_silent_start(state, true));
  ASSERT_TRUE(save_secure_data(state, "token", "value"));
  const std::string archive = write_recording_archive(state.app_data_dir, std::vector<float>(1600, 0.1f));
  ASSERT_FALSE(archive.empty());
  auto app = std::make_shared<testing::RecordingApp>();
  ASSERT_TRUE(prepare_audio_for_playback(state, app, archive));

  const fs::path app_dir = state.app_data_dir;
  // The playback copy takes its name from the archive: rec_123.recpak becomes rec_123.wav in
  // playback_cache.
  const std::pair<fs::path, unsigned> expected[] = {
      {app_dir, 0700},
      {app_dir / "settings.json", 0600},
      {app_dir / "data", 0700},
      {app_dir / "data" / "token.enc", 0600},
      {app_dir / "recordings", 0700},
      {archive, 0600},
      {app_dir / "playback_cache", 0700},
      {app_dir / "playback_cache" / (fs::path(archive).stem().string() + ".wav"), 0600},
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
}

TEST(PrivateData, StartUpTightensAnOlderInstallation) {
  TempFolder dir;
  ScopedEnv xdg("XDG_DATA_HOME", (dir.path / "share").string());
  const fs::path app_dir = dir.path / "share" / "com.murmel.app", chosen = dir.path / "chosen";
  fs::create_directories(app_dir);
  AppSettings older;
  older.data_path = chosen.string();
  older.model_path = (dir.path / "models").string();  // keeps start-up's housekeeping in this folder
  ASSERT_TRUE(save_settings(app_dir, older));
  const fs::path files[] = {app_dir / "settings.json", chosen / "data" / "k.enc", chosen / "recordings" / "rec_1.recpak"};
  for (const auto& f : files) {
    fs::create_directories(f.parent_path());
    if (!fs::exists(f)) std::ofstream(f) << "x";
    // The mode is set explicitly, since save_settings and the umask would otherwise decide it, and
    // start-up must find something to tighten.
    fs::permissions(f, fs::perms(0644));
  }
  // Folders are opened up last, once their contents exist.
  for (const auto& d : {app_dir, chosen, chosen / "data", chosen / "recordings"}) fs::permissions(d, fs::perms(0755));
  // The link's target is never created, so following it fails; start-up must still succeed with it
  // in the folder.
  fs::create_symlink(dir.path / "elsewhere", chosen / "recordings" / "link");

  // Start-up itself, without its threads.
  ASSERT_TRUE(setup_backend(std::make_shared<testing::RecordingApp>(), BackendOptions{false, false, false}));
  for (const auto& f : files) EXPECT_EQ(mode_of(f), 0600u) << f;
  // The chosen folder is left out here because just its data and recordings subfolders are
  // tightened.
  for (const auto& d : {app_dir, chosen / "data", chosen / "recordings"}) EXPECT_EQ(mode_of(d), 0700u) << d;
  EXPECT_EQ(mode_of(chosen), 0755u);  // the user's own folder keeps its mode
}

}  // namespace
}  // namespace murmel
