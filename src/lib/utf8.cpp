/*
 * Checks, repairs and converts text between UTF-8 and UTF-16, and builds the path conversions on
 * top. utf8_sequence decides what is valid, and the other UTF-8 readers step by the length it
 * returns; where it returns 0, utf8_lossy asks invalid_prefix how many bytes one U+FFFD replaces.
 * text_of and native_of pick the conversion by the width of the system's path character.
 */
#include "lib/utf8.h"


namespace murmel {

namespace fs = std::filesystem;

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // lo and hi bound the second byte only. E0 and F0 raise lo to refuse overlong forms, ED lowers
  // hi to refuse surrogates, and F4 lowers it to stop at U+10FFFF: ED A0 80 would be U+D800, and
  // A0 lies above 9F.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) { len = 3; lo = 0xA0; }
  else if (c >= 0xE1 && c <= 0xEC) len = 3;
  else if (c == 0xED) { len = 3; hi = 0x9F; }
  else if (c >= 0xEE && c <= 0xEF) len = 3;
  else if (c == 0xF0) { len = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) { len = 4; hi = 0x8F; }
  else return 0;
  if (i + 1 >= s.size() || b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (i + k >= s.size() || b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return len;
}

// Length of the maximal prefix of an invalid sequence (at least 1), as the
// WHATWG/Unicode "substitution of maximal subparts" counts it.
std::size_t invalid_prefix(std::string_view s, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c == 0xE0) { len = 3; lo = 0xA0; }
  else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
  else if (c == 0xED) { len = 3; hi = 0x9F; }
  else if (c == 0xF0) { len = 4; lo = 0x90; }
  else if (c >= 0xF1 && c <= 0xF3) len = 4;
  else if (c == 0xF4) { len = 4; hi = 0x8F; }
  else return 1;
  // Counts the bytes that could still begin a valid sequence. E2 82 41 gives 2, so 41 survives as
  // "A"; ED A0 80 gives 1, and its two other bytes are then replaced one by one.
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
    if (d < l || d > h) break;
  }
  return k;
}

}  // namespace

namespace {

void append_utf8(std::string& out, char32_t c) {
  // U+20AC takes the third branch and gives E2 82 AC.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
[[maybe_unused]] std::string utf16_to_utf8(std::wstring_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t c = static_cast<char16_t>(in[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size()) {
      const char32_t d = static_cast<char16_t>(in[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached with a surrogate by a high one that has no low one after it and by a low one on its
    // own; the unit that follows is read afresh.
    append_utf8(out, (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c);
  }
  return out;
}

// Valid UTF-8 to UTF-16.
[[maybe_unused]] std::wstring utf8_to_utf16(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(in[i + k])); };
    // A length of 0 would leave i where it is and the loop would not end, which is why native_of
    // passes the text through utf8_lossy first.
    const std::size_t n = utf8_sequence(in, i);
    char32_t c = n == 1 ? b(0) : n == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
               : n == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                        : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    i += n;
  }
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = utf8_sequence(bytes, i);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += invalid_prefix(bytes, i);
    }
  }
  return out;
}

namespace {

// Paths hold bytes (char) or UTF-16 (wchar_t) by system; only one branch is
// ever built.
template <class Native>
std::string text_of(const Native& native) {
  if constexpr (sizeof(typename Native::value_type) == 1)
    return utf8_lossy(native);
  else
    return utf16_to_utf8(native);
}

template <class Char>
std::basic_string<Char> native_of(std::string_view text) {
  // Byte paths take the text unchanged, even where it is not valid UTF-8; wide paths get U+FFFD in
  // those places, since utf8_to_utf16 needs valid input.
  if constexpr (sizeof(Char) == 1)
    return std::basic_string<Char>(text);
  else
    return utf8_to_utf16(utf8_lossy(text));
}

}  // namespace

std::string path_text(const fs::path& path) { return text_of(path.native()); }

std::string generic_path_text(const fs::path& path) {
  // Asking for the path's own character type avoids a conversion through the locale's code page.
  return text_of(path.generic_string<fs::path::value_type>());
}

fs::path path_from_text(std::string_view text) { return fs::path(native_of<fs::path::value_type>(text)); }

}  // namespace murmel
