#include "speech/recording_archive.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "lib/installation.h"
#include "lib/little_endian.h"
#include "lib/utf8.h"
#include "platform/passphrase_cipher.h"
#include "speech/zip_archive.h"

namespace murmel {
namespace {

constexpr std::uint32_t WAVE_RATE = 16000;

using le::put16;
using le::put32;
void put_tag(Bytes& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::int16_t to_pcm16(float x) {
  const float s = x * PCM16_SCALE;
  if (std::isnan(s)) return 0;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(s);  // truncates toward zero
}

}  // namespace

Bytes encode_wave(std::span<const float> samples) {
  const auto data_size = static_cast<std::uint32_t>(samples.size() * 2);
  Bytes out;
  out.reserve(44 + data_size);
  put_tag(out, "RIFF");
  put32(out, 36 + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, WAVE_RATE);
  put32(out, WAVE_RATE * 2);
  put16(out, 2);
  put16(out, 16);
  put_tag(out, "data");
  put32(out, data_size);
  for (float x : samples) put16(out, static_cast<std::uint16_t>(to_pcm16(x)));
  return out;
}

std::string write_recording_archive(const std::filesystem::path& data_folder, std::span<const float> samples) {
  const std::filesystem::path folder = data_folder / "recordings";
  (void)platform::create_directories(folder, Access::OwnerOnly);  // a failure shows in the write below

  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A 16-bit WAVE file over 4 GiB cannot carry its sizes.
  if (samples.size() > (0xffffffffu - 36) / 2) return "";
  const Bytes wave = encode_wave(samples);
  const std::filesystem::path file = folder / ("rec_" + std::to_string(ms) + ".recpak");

  ZipEntryOptions options;
  options.modified_utc = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  auto zip = write_single_entry_zip(RECORDING_ENTRY_NAME, wave, options);
  // A failed Deflate leaves nothing worth keeping: no file rather than an unreadable one.
  if (!zip) return "";
  const Bytes cipher = PassphraseCipher(recording_passphrase()).encrypt(*zip);
  // Written whole under a temporary name and renamed: a failed or interrupted
  // write leaves no archive, and the line then names none.
  const std::string_view bytes(reinterpret_cast<const char*>(cipher.data()), cipher.size());
  if (!write_file_atomic(file, bytes, Access::OwnerOnly)) return "";
  return path_text(file);
}

}  // namespace murmel
