// PassphraseCipher on Windows CNG: SHA-256 with BCryptHash, AES-256-CBC with
// BCryptEncrypt/BCryptDecrypt and BCRYPT_BLOCK_PADDING (PKCS#7). Gives the
// same bytes as the OpenSSL build.
#include "platform/passphrase_cipher.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdlib>

namespace murmel {
namespace {

// Closes the provider on every way out, including the early failures.
struct AlgorithmOwner {
  BCRYPT_ALG_HANDLE handle = nullptr;
  AlgorithmOwner() = default;
  AlgorithmOwner(const AlgorithmOwner&) = delete;
  AlgorithmOwner& operator=(const AlgorithmOwner&) = delete;
  ~AlgorithmOwner() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

struct KeyOwner {
  BCRYPT_KEY_HANDLE handle = nullptr;
  KeyOwner() = default;
  KeyOwner(const KeyOwner&) = delete;
  KeyOwner& operator=(const KeyOwner&) = delete;
  ~KeyOwner() {
    if (handle) BCryptDestroyKey(handle);
  }
};

// An AES-256-CBC key; false when CNG cannot make one.
bool make_key(const std::array<std::uint8_t, 32>& key, AlgorithmOwner& algorithm, KeyOwner& out) {
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_AES_ALGORITHM, nullptr, 0))) return false;
  // The property is passed as raw bytes, so the size is that of the whole wide string in bytes,
  // its terminator included.
  if (!BCRYPT_SUCCESS(BCryptSetProperty(algorithm.handle, BCRYPT_CHAINING_MODE,
                                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                        sizeof(BCRYPT_CHAIN_MODE_CBC), 0)))
    return false;
  // With no key object buffer given, CNG allocates the memory itself, and BCryptDestroyKey in
  // KeyOwner frees it.
  return BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(algorithm.handle, &out.handle, nullptr, 0,
                                                   const_cast<PUCHAR>(key.data()), key.size(), 0));
}

// CNG declares its input pointers non-const although it only reads through them here.
PUCHAR bytes(std::span<const std::uint8_t> data) { return const_cast<PUCHAR>(data.data()); }

}  // namespace

// The key is the SHA-256 digest of the passphrase: 32 bytes, just the size AES-256 takes. The same
// passphrase therefore always gives the same key.
PassphraseCipher::PassphraseCipher(std::string_view passphrase) {
  AlgorithmOwner sha256;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha256.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptHash(sha256.handle, nullptr, 0,
                                 reinterpret_cast<PUCHAR>(const_cast<char*>(passphrase.data())),
                                 static_cast<ULONG>(passphrase.size()), key_.data(), key_.size())))
    std::abort();  // SHA-256 fails only when the system is broken
}

std::vector<std::uint8_t> PassphraseCipher::encrypt(std::span<const std::uint8_t> plain) const {
  // Declared before the key so that it is destroyed after it: the key goes first, then the
  // provider it came from.
  AlgorithmOwner algorithm;
  KeyOwner key;
  // A fresh local for each call, because CNG overwrites the vector as it chains blocks. decrypt
  // must start from the same value, or the first block comes out wrong.
  std::uint8_t iv[16] = {};
  ULONG written = 0;
  // The padding adds 1 to 16 bytes, so 16 spare bytes always suffice: 20 bytes of plain text
  // become 32, 16 also become 32, and empty input becomes 16.
  std::vector<std::uint8_t> out(plain.size() + 16);
  if (!make_key(key_, algorithm, key) ||
      !BCRYPT_SUCCESS(BCryptEncrypt(key.handle, bytes(plain), static_cast<ULONG>(plain.size()), nullptr, iv,
                                    sizeof iv, out.data(), static_cast<ULONG>(out.size()), &written,
                                    BCRYPT_BLOCK_PADDING)))
    std::abort();  // only memory exhaustion makes AES-CBC encryption fail
  out.resize(written);
  return out;
}

// Unlike encrypt, this reports failures to the caller, since damaged input or another passphrase
// can cause them.
Result<std::vector<std::uint8_t>> PassphraseCipher::decrypt(std::span<const std::uint8_t> cipher) const {
  // Padded output is never empty and always whole blocks, so any other length cannot have come
  // from encrypt.
  if (cipher.empty() || cipher.size() % 16 != 0) return fail("invalid cipher text length");
  AlgorithmOwner algorithm;
  KeyOwner key;
  if (!make_key(key_, algorithm, key)) return fail("cipher context unavailable");
  std::uint8_t iv[16] = {};
  ULONG written = 0;
  // The plain text is shorter than the cipher text by the padding, so this size is enough; written
  // then gives the true length.
  std::vector<std::uint8_t> out(cipher.size());
  const NTSTATUS status = BCryptDecrypt(key.handle, bytes(cipher), static_cast<ULONG>(cipher.size()), nullptr, iv,
                                        sizeof iv, out.data(), static_cast<ULONG>(out.size()), &written,
                                        BCRYPT_BLOCK_PADDING);
  if (!BCRYPT_SUCCESS(status)) return fail("bad padding");
  out.resize(written);
  return out;
}

}  // namespace murmel
