/*
 * Turns an input configuration into one line for display; a buffer range the layer doesn't fix is
 * put into words.
 */
#include "platform/audio_capture.h"

#include <string>
#include <string_view>

namespace murmel::platform {

namespace {

std::string_view format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return "i16";
    case SampleFormat::U16: return "u16";
    case SampleFormat::F32: return "f32";
    case SampleFormat::Other: break;
  }
  return "other";
}

}  // namespace

std::string describe(const InputConfig& config) {
  // With 2 channels at 44100 Hz, a range of 256 to 4096 and F32, the line reads "2 channels, 44100
  // Hz, buffer size 256-4096 frames, f32".
  const std::string buffer =
      config.buffer_size
          ? "buffer size " + std::to_string(config.buffer_size->min_frames) + "-" +
                std::to_string(config.buffer_size->max_frames) + " frames"
          : std::string("buffer size unknown");
  return std::to_string(config.channels) + (config.channels == 1 ? " channel, " : " channels, ") +
         std::to_string(config.sample_rate) + " Hz, " + buffer + ", " + std::string(format_name(config.sample_format));
}

}  // namespace murmel::platform
