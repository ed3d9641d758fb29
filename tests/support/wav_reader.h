// Test helper: reads a PCM 16-bit WAVE file into float samples in [-1, 1),
// channels interleaved. Fails the calling test on anything else.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace murmel::testing {

struct WavData {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

// Problems are recorded with ADD_FAILURE, which does not stop the caller: a bad header gives back
// an empty WavData, while a wrong sample format still lets the data be read.
inline WavData read_wav_s16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WavData out;
  // Copied with memcpy because the offset need not be aligned for a 32-bit load.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
    ADD_FAILURE() << path << " is not a WAVE file";
    return out;
  }
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::string id(bytes.data() + at, 4);
    if (id == "fmt ") {
      if (u16(at + 8) != 1 || u16(at + 22) != 16) ADD_FAILURE() << path << " is not 16-bit PCM";
      out.channels = u16(at + 10);
      out.sample_rate = u32(at + 12);
    } else if (id == "data") {
      // The stated size is capped at the bytes really present after the chunk header, and halving
      // drops an odd last byte: 7 bytes give 3 samples.
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      out.samples.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        out.samples[i] = static_cast<std::int16_t>(u16(at + 8 + 2 * i)) / 32768.0f;
    }
    // Chunks are padded to an even length and the size leaves the pad byte out, so a 5-byte chunk
    // advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace murmel::testing
