/*
 * Turns the host's input devices into the list shown to the user, and resolves a label back to an
 * index among device names. Listing uses the device name as both id and label, so a later lookup
 * compares plain names. On the way back a label first loses its bracketed host part, then its
 * known prefixes and outer white space, and is finally compared exactly. The trimming works on
 * UTF-8 bytes without allocating until the result is built.
 */
#include "pipeline/audio_devices.h"

#include <algorithm>
#include <cstdint>

#include "platform/audio_capture.h"

namespace murmel {

Json to_json(const AudioDeviceInfo& info) {
  Json j = Json::object();
  j["id"] = info.id;
  j["label"] = info.label;
  return j;
}

Result<std::vector<AudioDeviceInfo>> get_audio_devices() {
  platform::AudioHost host = platform::default_audio_host();
  auto devices = host.input_devices();
  if (!devices) return fail("Failed to list devices: " + devices.error());
  std::vector<AudioDeviceInfo> list;
  for (const auto& device : *devices) {
    if (auto name = device.name()) list.push_back(AudioDeviceInfo{*name, *name});
  }
  return list;
}

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  // A stray continuation byte or an invalid lead counts as one byte, so a scan can never get a
  // length of 0.
  return 1;
}

// The code point of one UTF-8 sequence; a malformed one gives U+FFFD, which is
// no white space.
char32_t decode(std::string_view seq) {
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(seq[i]); };
  if (seq.empty() || sequence_length(b(0)) != seq.size()) return 0xFFFD;
  for (std::size_t i = 1; i < seq.size(); ++i)
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
  switch (seq.size()) {
    // A lone byte from 0x80 up also reports length 1, so it gets past the length check and is
    // turned away here.
    case 1: return b(0) < 0x80 ? b(0) : 0xFFFD;
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return 0xFFFD;  // no white space lies beyond three bytes
  }
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  for (;;) {
    if (text.empty()) break;
    // The cap keeps a sequence cut off by the end of the text in range; decode then sees the wrong
    // length and trimming stops.
    const std::size_t n = std::min(sequence_length(static_cast<std::uint8_t>(text.front())), text.size());
    if (!is_white_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  for (;;) {
    if (text.empty()) break;
    // Steps back over at most three continuation bytes to the lead: for "x" followed by E3 80 80
    // it stops at E3, which decodes to U+3000 and is removed whole.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode(text.substr(start)))) break;
    text.remove_suffix(text.size() - start);
  }
  return std::string(text);
}

std::string device_part_of_label(std::string_view label) {
  if (!label.starts_with('[')) return std::string(label);
  const std::size_t close = label.find(']');
  // "[]x" has its bracket at 1 and stays whole; "[a] Mic" has it at 2 and gives "Mic".
  if (close == std::string_view::npos || close < 2) return std::string(label);
  return trim_white_space(label.substr(close + 1));
}

std::string clean_device_label(std::string_view label) {
  std::string text(label);
  for (std::string_view prefix : DEVICE_LABEL_PREFIXES) {
    // The search resumes at the erased position, so "Default - Default - Mic" becomes "Mic", but a
    // prefix that forms across the cut from earlier text stays.
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at))
      text.erase(at, prefix.size());
  }
  return trim_white_space(text);
}

std::optional<std::size_t> find_device(const std::vector<std::optional<std::string>>& names,
                                       std::string_view label) {
  const std::string cleaned = clean_device_label(label);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] && (*names[i] == cleaned || *names[i] == label)) return i;
  }
  return std::nullopt;
}

}  // namespace murmel
