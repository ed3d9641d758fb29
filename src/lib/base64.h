// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
// The decoder is strict: padding exactly as required, no whitespace or line
// breaks, and no non-zero bits left over in the last character.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murmel {

std::string base64_encode(std::span<const std::uint8_t> bytes);
// Nothing when the text is not canonical padded Base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace murmel
