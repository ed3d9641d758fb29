/*
 * Keeps each value as base64 text of its enciphered bytes, in a file named after the key. Saving
 * checks the key, encrypts, encodes and replaces the file atomically; loading runs the same steps
 * backwards. Both build the path in the same way from the current data folder, so a changed data
 * path makes them look in another place.
 */
#include "commands/secure_store.h"


#include "lib/base64.h"
#include "lib/installation.h"
#include "lib/utf8.h"
#include "platform/files.h"
#include "platform/passphrase_cipher.h"
#include "shell/data_folders.h"

namespace murmel {

namespace fs = std::filesystem;

namespace {

constexpr const char* DECRYPT_FAILED = "Failed to decrypt data";

// The key is the file-name stem: it must not leave the "data" folder.
Status check_key(const std::string& key) {
  const bool separator = key.find_first_of("/\\") != std::string::npos;
  // The second character, not byte: the first may take several bytes.
  bool drive = false;
  if (!key.empty()) {
    // The lead byte tells how long the first UTF-8 character is, so the colon is looked for right
    // after it. In "a:b" that is index 1; in "é:b" the lead byte 0xC3 gives a length of 2, so
    // index 2 is tested.
    const unsigned char lead = static_cast<unsigned char>(key[0]);
    const std::size_t first = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    drive = key.size() > first && key[first] == ':';
  }
  if (separator || drive)
    return fail("Invalid key: a key must not contain \"/\" or \"\\\" or start with a drive letter");
  return {};
}

fs::path store_folder(AppState& state) { return effective_data_dir(state) / "data"; }

// The C library would cut such a path short at the NUL byte.
bool has_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }
constexpr const char* NUL_IN_PATH = "file name contained an unexpected NUL byte";

}  // namespace

Status save_secure_data(AppState& state, const std::string& key, const std::string& data) {
  if (auto ok = check_key(key); !ok) return ok;
  const PassphraseCipher cipher(store_passphrase());
  const auto sealed = cipher.encrypt(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  const std::string text = base64_encode(sealed);

  const fs::path folder = store_folder(state);
  const fs::path file = folder / path_from_text(key + ".enc");
  if (has_nul(file)) return fail(NUL_IN_PATH);
  if (!metadata_readable(folder)) (void)platform::create_directories(folder, Access::OwnerOnly);  // see the write
  return write_file_atomic(file, text, Access::OwnerOnly);
}

Result<std::string> load_secure_data(AppState& state, const std::string& key) {
  if (auto ok = check_key(key); !ok) return fail(ok.error());
  const fs::path file = store_folder(state) / path_from_text(key + ".enc");
  // An entry that was never saved loads as an empty string and not as an error, the same result as
  // a stored empty text.
  if (has_nul(file) || !metadata_readable(file)) return std::string();
  auto text = read_file_text(file);
  if (!text) return fail(text.error());
  auto sealed = base64_decode(*text);
  if (!sealed) return fail(DECRYPT_FAILED);
  auto plain = PassphraseCipher(store_passphrase()).decrypt(*sealed);
  if (!plain) return fail(DECRYPT_FAILED);
  std::string value(plain->begin(), plain->end());
  // The value is later written as JSON text, which must be UTF-8. Bad base64, a failed decryption
  // and invalid text all give the same message.
  if (!is_valid_utf8(value)) return fail(DECRYPT_FAILED);
  return value;
}

}  // namespace murmel
