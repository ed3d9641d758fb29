// Deciphering any bytes: a success enciphers back to the same bytes.
#include <algorithm>

#include "fuzz_check.h"
#include "lib/installation.h"
#include "platform/passphrase_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const murmel::PassphraseCipher cipher(murmel::store_passphrase());
  const std::span<const std::uint8_t> sealed(data, size);
  if (auto plain = cipher.decrypt(sealed)) {
    const auto again = cipher.encrypt(*plain);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
  }
  return 0;
}
