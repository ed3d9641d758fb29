/*
 * Fills the span from OpenSSL's generator; on false its content must not be used.
 */
#include "platform/random.h"

#include <openssl/rand.h>

namespace murmel::platform {

bool random_bytes(std::span<std::uint8_t> out) { return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1; }

}  // namespace murmel::platform
