// PassphraseCipher: AES-256-CBC with PKCS#7 padding; key = SHA-256 of the
// passphrase's bytes, IV = sixteen zero bytes. n input bytes encipher to
// 16 * (n / 16 + 1) bytes. There is no integrity tag: a wrong passphrase shows
// only as a padding failure or as wrong plaintext.
//
// The cipher library is the platform's: OpenSSL on Linux, CNG (BCrypt) on
// Windows; the build picks platform/<os>/passphrase_cipher.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace murmel {

class PassphraseCipher {
 public:
  explicit PassphraseCipher(std::string_view passphrase);
  std::vector<std::uint8_t> encrypt(std::span<const std::uint8_t> plain) const;
  // Fails for an empty input, a length that is not a multiple of 16, or bad padding.
  Result<std::vector<std::uint8_t>> decrypt(std::span<const std::uint8_t> cipher) const;

 private:
  std::array<std::uint8_t, 32> key_{};
};

}  // namespace murmel
