/*
 * Encodes bytes three at a time into four characters, and decodes through a reverse table built
 * from the same alphabet at compile time, so the two directions cannot drift apart.
 */
#include "lib/base64.h"

#include <array>

namespace murmel {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet, "=" among them, map to -1, which the decoder takes as a
// refusal.
constexpr std::array<int, 256> make_reverse() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(ALPHABET[i])] = i;
  return table;
}
constexpr std::array<int, 256> REVERSE = make_reverse();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The exact length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += ALPHABET[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += ALPHABET[(n >> 18) & 63];
    out += ALPHABET[(n >> 12) & 63];
    out += ALPHABET[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // The length is a multiple of four here, so text that isn't empty has a character before the
  // last.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t digits = last ? 4 - padding : 4;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int v = 0;
      if (k < digits) {
        v = REVERSE[static_cast<unsigned char>(text[i + k])];
        if (v < 0) return std::nullopt;  // includes "=" before the end
      }
      // Padding shifts in zeros, keeping the digits at the top of the 24 bits whatever their
      // number.
      n = (n << 6) | static_cast<std::uint32_t>(v);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (digits >= 3) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (digits == 4) out.push_back(static_cast<std::uint8_t>(n));
    // The bits that no output byte takes must be zero.
    if (digits == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    // "TWE=" gives 0x4D6100 and passes as 4D 61; "TWF=" gives 0x4D6140, whose low byte is not
    // zero, and is refused. Otherwise two texts would decode to the same bytes.
    if (digits == 3 && (n & 0xFF) != 0) return std::nullopt;
  }
  return out;
}

}  // namespace murmel
