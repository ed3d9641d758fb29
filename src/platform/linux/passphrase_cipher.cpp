// PassphraseCipher on OpenSSL's libcrypto (EVP); the Windows build has its
// own on CNG (platform/windows/passphrase_cipher.cpp).
#include "platform/passphrase_cipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <memory>

namespace murmel {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

constexpr std::uint8_t ZERO_IV[16] = {};

}  // namespace

PassphraseCipher::PassphraseCipher(std::string_view passphrase) {
  SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key_.data());
}

std::vector<std::uint8_t> PassphraseCipher::encrypt(std::span<const std::uint8_t> plain) const {
  Ctx ctx(EVP_CIPHER_CTX_new());
  // Padding adds 1 to 16 bytes, so this is the upper bound: an empty plain text gives 16 bytes,
  // one of 16 bytes gives 32.
  std::vector<std::uint8_t> out(plain.size() + 16);
  int n1 = 0, n2 = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), ZERO_IV) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n1, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1)
    std::abort();  // only memory exhaustion makes AES-CBC encryption fail
  // n1 counts the whole blocks from Update, n2 the padded last one: 20 bytes of input give 16 +
  // 16, and the 36-byte buffer is cut to 32.
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

Result<std::vector<std::uint8_t>> PassphraseCipher::decrypt(std::span<const std::uint8_t> cipher) const {
  // Padded CBC output is at least one block long and a whole number of blocks, so any other length
  // is refused up front.
  if (cipher.empty() || cipher.size() % 16 != 0) return fail("invalid cipher text length");
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("cipher context unavailable");
  // The extra block is the room EVP_DecryptUpdate may need beyond the input length.
  std::vector<std::uint8_t> out(cipher.size() + 16);
  int n1 = 0, n2 = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), ZERO_IV) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n1, cipher.data(), static_cast<int>(cipher.size())) != 1)
    return fail("decryption failed");
  // Update holds back the last block until its padding is checked here; a wrong passphrase usually
  // ends at this point.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return fail("bad padding");
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

}  // namespace murmel
