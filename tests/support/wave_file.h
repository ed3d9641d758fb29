// Reads a 16-bit PCM WAVE file (as sox and espeak-ng write them) into
// interleaved floats in [-1, 1).
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace murmel::testing {

struct WaveData {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::vector<float> samples;  // interleaved
};

// Throws instead of failing a test. A file that cannot be opened reads as empty and so ends in the
// "not RIFF" error.
inline WaveData read_wave_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Builds the value low byte first, whatever the host's byte order; at() throws std::out_of_range
  // when a chunk is cut short.
  auto u16 = [&](std::size_t at) { return std::uint16_t(b.at(at) | b.at(at + 1) << 8); };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at) | std::uint32_t(u16(at + 2)) << 16); };
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") throw std::runtime_error("not RIFF: " + path.string());
  WaveData w;
  // Stays 0 until a format chunk is read, so a data chunk that comes before it is refused as not
  // 16-bit.
  std::uint16_t bits = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + 4));
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      w.channels = u16(at + 10);
      w.rate = u32(at + 12);
      bits = u16(at + 22);
    } else if (id == "data") {
      if (bits != 16) throw std::runtime_error("not 16-bit: " + path.string());
      const std::size_t n = std::min<std::size_t>(size, b.size() - at - 8) / 2;
      w.samples.resize(n);
      // The cast to a signed type comes before the division: 0x8000 becomes -32768 and then -1.0,
      // while 0x7FFF gives 32767 / 32768, just under 1.
      for (std::size_t i = 0; i < n; ++i) w.samples[i] = float(std::int16_t(u16(at + 8 + 2 * i))) / 32768.0f;
    }
    at += 8 + size + (size & 1);
  }
  return w;
}

}  // namespace murmel::testing
