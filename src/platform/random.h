// Random bytes from the system's generator, for identifiers that must not be
// guessed (the analytics session). Any thread.
#pragma once
#include <cstdint>
#include <span>

namespace murmel::platform {

// Fills `out`; false when the system's generator failed.
bool random_bytes(std::span<std::uint8_t> out);

}  // namespace murmel::platform
