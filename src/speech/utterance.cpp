/*
 * Levels an utterance's samples in place and decides whether a recognised text says anything; the
 * two share no state. The level pass runs over the span several times, each pass relying on the
 * one before. The content test decodes the whole text to code points first, so trimming from the
 * end steps over characters and not over bytes.
 */
#include "speech/utterance.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace murmel {
namespace {

// Decodes one UTF-8 sequence at `at` (the text is valid UTF-8: the binding
// replaced anything else).
char32_t next_code_point(std::string_view s, std::size_t& at) {
  const auto b0 = static_cast<unsigned char>(s[at]);
  int len = b0 < 0x80 ? 1 : b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3 : 4;
  // A sequence cut off by the end of the text is read as one byte, which keeps the index in range.
  if (at + static_cast<std::size_t>(len) > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  // Each further byte adds six bits: e3 80 82 gives 3, then 0xc0, then 0x3002.
  for (int i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]) & 0x3f);
  at += static_cast<std::size_t>(len);
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

bool is_no_content(char32_t c) {
  const bool ascii_punct = (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  const bool control = c <= 0x1f || (c >= 0x7f && c <= 0x9f);
  const bool marks = c == 0x3002 || c == 0xff0c || c == 0xff01 || c == 0xff1f || c == 0x3001;
  return ascii_punct || control || marks;
}

}  // namespace

float normalize_segment(std::span<float> samples) {
  if (samples.empty()) return 0.0f;
  const auto n = static_cast<float>(samples.size());
  float sum = 0.0f;
  for (float x : samples) sum += x;
  const float mean = sum / n;
  for (float& x : samples) x -= mean;
  float peak = 0.0f;
  for (float x : samples)
    if (std::fabs(x) > peak) peak = std::fabs(x);  // a NaN never compares greater
  // Silence leaves a peak of zero, which must not become a divisor. A peak of 0.4 gets gain 2; a
  // peak of 0.01 would need 80, is held to 50 and ends at 0.5.
  if (peak > 0.0f) {
    const float gain = std::min(NORMALIZE_TARGET_PEAK / peak, NORMALIZE_MAX_GAIN);
    for (float& x : samples) x *= gain;
  }
  float squares = 0.0f;
  for (float x : samples) squares += x * x;
  return std::sqrt(squares / n);
}

bool has_content(std::string_view text) {
  std::vector<char32_t> cps;
  for (std::size_t at = 0; at < text.size();) cps.push_back(next_code_point(text, at));
  std::size_t first = 0, last = cps.size();
  while (first < last && is_white_space(cps[first])) ++first;
  while (last > first && is_white_space(cps[last - 1])) --last;
  // "..." has no content, but ". ." has: the inner space is not in the no-content set.
  for (std::size_t i = first; i < last; ++i)
    if (!is_no_content(cps[i])) return true;
  return false;
}

}  // namespace murmel
