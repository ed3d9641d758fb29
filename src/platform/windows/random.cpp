/*
 * Fills the caller's span from the system's preferred random generator; true only when the call
 * reports success.
 */
#include "platform/random.h"

#include <windows.h>
#include <bcrypt.h>

namespace murmel::platform {

bool random_bytes(std::span<std::uint8_t> out) {
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace murmel::platform
