// The installer check and start on Windows, under Wine: WinVerifyTrust refuses
// an unsigned, a tampered and a missing file; a file that verifies is started
// through the shell and not waited for. (Wine does not check the certificate
// chain, so the self-signed fixture verifies here, as no unsigned one does.)
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/installer.h"

namespace fs = std::filesystem;
using namespace murmel::platform;
using namespace std::chrono_literals;

namespace {

fs::path fixtures() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / "installers";
}

bool appears(const fs::path& file, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

}  // namespace

TEST(WindowsInstaller, RefusesWhatDoesNotVerifyAndStartsNothing) {
  const struct {
    const char* file;
    const char* code;  // what WinVerifyTrust answered
  } cases[] = {
      {"unsigned_installer.exe", "0x800B0100"},  // TRUST_E_NOSIGNATURE
      {"tampered_installer.exe", "0x80096010"},  // TRUST_E_BAD_DIGEST
      {"missing_installer.exe", "0x00000002"},   // the file is not there
  };
  for (const auto& c : cases) {
    const fs::path file = fixtures() / c.file;
    fs::remove(fs::path(file) += ".started");
    auto verified = verify_installer(file);
    ASSERT_FALSE(verified) << c.file;
    EXPECT_EQ(verified.error().rfind("Installer refused: ", 0), 0u) << verified.error();
    EXPECT_NE(verified.error().find(c.code), std::string::npos) << verified.error();
  }
}

TEST(WindowsInstaller, VerifiedFileIsStartedWithoutWaiting) {
  const fs::path file = fixtures() / "signed_installer.exe";
  const fs::path marker = fs::path(file) += ".started";
  fs::remove(marker);
  ASSERT_TRUE(verify_installer(file));

  const auto start = std::chrono::steady_clock::now();
  auto opened = open_installer(file);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the stand-in runs 3 s: it was waited for";
  EXPECT_TRUE(appears(marker, 10s)) << "the installer did not start";
}

TEST(WindowsInstaller, StartFailureIsTheSystemsText) {
  auto opened = open_installer(fixtures() / "missing_installer.exe");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("(os error 2)"), std::string::npos) << opened.error();
}
