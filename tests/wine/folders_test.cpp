// The folders and error texts of the Windows platform layer, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/folders.h"

namespace fs = std::filesystem;
using namespace murmel::platform;

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

}  // namespace

TEST(WindowsFolders, RoamingAppDataIsTheUsersRoamingFolder) {
  auto dir = roaming_app_data_dir();
  ASSERT_TRUE(dir);
  // Not the local or the program-data folder: the one %APPDATA% names.
  EXPECT_EQ(*dir, fs::path(env(L"APPDATA")));
  EXPECT_TRUE(fs::is_directory(*dir));
}

TEST(WindowsFolders, TempFolderIsTheUsersAndEndsWithABackslash) {
  const fs::path dir = temp_dir();
  // Wine 8 has no GetTempPath2W, so this also covers the fallback.
  ASSERT_FALSE(dir.native().empty());
  EXPECT_EQ(dir.native().back(), L'\\');
  EXPECT_TRUE(fs::is_directory(dir));
  // The folder TEMP names here (Wine sets TMP to the same), not a fixed one.
  EXPECT_EQ(dir.native(), env(L"TEMP") + L"\\");
}

TEST(WindowsFolders, ProgramPathIsThisProgram) {
  auto self = program_path();
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->is_absolute());
  EXPECT_EQ(self->filename(), fs::path(L"folders_test.exe"));
  EXPECT_TRUE(fs::is_regular_file(*self));
}

TEST(WindowsFolders, OsErrorTextIsTheSystemMessageAndTheCode) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string text = os_error_text(code);
    const std::string tail = " (os error " + std::to_string(code) + ")";
    ASSERT_GT(text.size(), tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The message itself, without the line break the system ends it with.
    const char last = text[text.size() - tail.size() - 1];
    EXPECT_NE(last, '\n');
    EXPECT_NE(last, '\r');
    EXPECT_NE(last, ' ');
  }
}
