/*
 * Checks the strict base64 codec and the encrypted key-value store, which keeps each value in a
 * file named after its key. The store tests save and load through an AppState whose folder lies
 * inside a temporary one, and write .enc files directly to reach states that a save would not
 * produce. A missing entry loads as an empty string, while a damaged, refused or unreadable one
 * gives an error whose exact text is compared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/secure_store.h"
#include "lib/base64.h"
#include "lib/installation.h"
#include "platform/files.h"
#include "platform/passphrase_cipher.h"
#include "temp_folder.h"

namespace murmel {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;

TEST(Base64, StrictStandardForm) {
  struct Case { std::vector<std::uint8_t> bytes; const char* text; };
  // Worked example: the bits of {0xFF, 0xEF} split into 63, 62 and 60, the last filled up with two
  // zero bits, which gives "/+8" and one "=".
  const Case valid[] = {{{}, ""}, {{0}, "AA=="}, {{0xFF, 0xEF}, "/+8="}, {{'a', 'b', 'c'}, "YWJj"},
                        {{0xFB, 0xFF, 0xBF, 0x00}, "+/+/AA=="}};
  for (const auto& c : valid) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
  // "AB==" and "AAB=" have the right length but leave non-zero bits behind the last byte ("B" is
  // 000001). Accepting them would give one value several written forms.
  for (const char* bad : {"A", "AA", "AA=", "AAA", "AB==", "AAB=", "AA==\n", " AAA", "AA=A", "====", "A===",
                          "AA==AA==", "-_==", "YW Jj", "YWJj\r\n"})
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
}

struct SecureStore : ::testing::Test {
  TempFolder dir;
  AppState state;
  std::filesystem::path folder;
  void SetUp() override {
    state.app_data_dir = dir.path / "app";
    folder = dir.path / "app" / "data";
  }
  std::string file_text(const std::string& key) { return read_file_text(folder / (key + ".enc")).value_or("<none>"); }
  // Writes the bytes as they are, without encryption, and makes the folder first because no save
  // may have done so yet.
  void put_file(const std::string& key, const std::string& bytes) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (key + ".enc"), std::ios::binary) << bytes;
  }
};

TEST_F(SecureStore, RoundTripsAndFileSizes) {
  EXPECT_EQ(load_secure_data(state, "never"), std::string());  // no "data" folder yet
  EXPECT_FALSE(metadata_readable(folder));

  ASSERT_TRUE(save_secure_data(state, "empty", ""));
  // An empty value still takes one padded cipher block: 16 bytes, or 24 base64 characters. The
  // 16-byte value below fills one block and needs a second for the padding: 32 bytes, or 44
  // characters.
  EXPECT_EQ(file_text("empty").size(), 24u);
  EXPECT_EQ(load_secure_data(state, "empty"), std::string());

  ASSERT_TRUE(save_secure_data(state, "k", "0123456789abcdef"));
  const std::string first = file_text("k");
  EXPECT_EQ(first.size(), 44u);
  ASSERT_TRUE(save_secure_data(state, "k", "0123456789abcdef"));
  EXPECT_EQ(file_text("k"), first);  // fixed IV: same value, same file

  const std::string text = "语音输入 😀 \"quoted\"\n";
  ASSERT_TRUE(save_secure_data(state, "k", text));  // replaces
  EXPECT_EQ(load_secure_data(state, "k"), text);
  EXPECT_EQ(load_secure_data(state, "K"), std::string());  // keys are exact file-name stems

  // Names the C library would cut short, and names as long as the folder allows.
  const std::string long_key(251, 'x');
  // 251 characters plus ".enc" make 255, the usual limit for a file name on Linux.
  ASSERT_TRUE(save_secure_data(state, long_key, "v"));
  EXPECT_EQ(load_secure_data(state, long_key), "v");
  EXPECT_EQ(save_secure_data(state, std::string("a\0b", 3), "v").error(), "file name contained an unexpected NUL byte");
  EXPECT_EQ(load_secure_data(state, std::string("a\0b", 3)), std::string());
  // Cut at the NUL, the name "a\0b.enc" would have become plain "a".
  EXPECT_FALSE(metadata_readable(folder / "a"));
}

TEST_F(SecureStore, DamagedEntriesFailToDecrypt) {
  ASSERT_TRUE(save_secure_data(state, "k", "value"));
  const std::string good = file_text("k");
  const PassphraseCipher store_cipher(store_passphrase());
  // Encrypted with the store's own passphrase, so decryption itself succeeds and the UTF-8 check
  // on the result has to refuse it.
  const std::string not_utf8 = base64_encode(store_cipher.encrypt(std::vector<std::uint8_t>{0xFF, 0xFE}));
  // An empty file is an error, unlike a missing one. The first 20 characters decode to 15 bytes
  // and "AAAA" to 3, neither of which is a whole 16-byte cipher block.
  for (const std::string& damaged : {good + "\n", std::string(), good.substr(0, 20), std::string("AAAA"), not_utf8}) {
    put_file("k", damaged);
    EXPECT_EQ(load_secure_data(state, "k").error(), "Failed to decrypt data") << damaged;
  }
  // Here the text of the file is not UTF-8, so reading fails before anything is decoded, with a
  // message of its own.
  put_file("k", "\xFF");
  EXPECT_EQ(load_secure_data(state, "k").error(), "stream did not contain valid UTF-8");

  put_file("k", good);
  {
    // The passphrase is looked up again at each call: the intact entry fails inside this scope and
    // loads again after it.
    ScopedEnv other("MURMEL_STORE_PASSPHRASE", "another installation's passphrase");
    EXPECT_EQ(load_secure_data(state, "k").error(), "Failed to decrypt data");
  }
  EXPECT_EQ(load_secure_data(state, "k"), "value");
}

TEST_F(SecureStore, KeysThatLeaveTheFolderTouchNoFile) {
  const std::string refused = "Invalid key: a key must not contain \"/\" or \"\\\" or start with a drive letter";
  const std::string outside = (dir.path / "outside").string();
  for (const std::string& key : std::vector<std::string>{"../k", "..\\k", "a/b", "/k", outside, "C:k", "c:", "é:x", "\\"}) {
    EXPECT_EQ(save_secure_data(state, key, "v").error(), refused) << key;
    EXPECT_EQ(load_secure_data(state, key).error(), refused) << key;
  }
  EXPECT_FALSE(metadata_readable(folder));  // not even the folder was made
  EXPECT_FALSE(metadata_readable(dir.path / "outside.enc"));
  // A colon is refused in second place, after a single character: "é:x" fails above although "é"
  // takes two bytes, while ":k" and "ab:" pass. With ".enc" added, ".." is the ordinary file name
  // "...enc" and the empty key is ".enc".
  for (const std::string key : {"..", ":k", "ab:", ".", ""}) {
    EXPECT_TRUE(save_secure_data(state, key, "v")) << key;
    EXPECT_EQ(load_secure_data(state, key), "v") << key;
  }
}

TEST_F(SecureStore, FollowsTheDataPathAndReportsIoErrors) {
  ASSERT_TRUE(save_secure_data(state, "k", "old"));
  state.data_path.set((dir.path / "new").string());
  // The folder is worked out at each call, so after the change the entry in the old place is no
  // longer found; nothing is moved.
  EXPECT_EQ(load_secure_data(state, "k"), std::string());
  ASSERT_TRUE(save_secure_data(state, "k", "new"));
  EXPECT_TRUE(metadata_readable(dir.path / "new" / "data" / "k.enc"));

  // "data" is a file: the folder cannot be made and the write fails.
  state.data_path.set((dir.path / "blocked").string());
  std::filesystem::create_directories(dir.path / "blocked");
  std::ofstream(dir.path / "blocked" / "data") << "x";
  EXPECT_EQ(save_secure_data(state, "k", "v").error(), "Not a directory (os error 20)");

  // An entry that is a folder cannot be read.
  state.data_path.set((dir.path / "dirs").string());
  std::filesystem::create_directories(dir.path / "dirs" / "data" / "k.enc");
  EXPECT_EQ(load_secure_data(state, "k").error(), "Is a directory (os error 21)");
  // ... and a failed save leaves it in place.
  EXPECT_FALSE(save_secure_data(state, "k", "v").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / "dirs" / "data" / "k.enc"));
}

}  // namespace
}  // namespace murmel
