// Microphone capture: the audio host, its input devices and input streams.
//
// Use: take the host with default_audio_host(), pick an AudioDevice from
// input_devices() or default_input_device(), read its default_input_config(),
// build a stream with build_input_stream() and play() it. Dropping the stream
// stops it; no callback runs once its destructor has returned.
//
// Errors are values whose texts are for display and are passed on unchanged.
//
// Thread safety: a host, its devices and streams are used by one thread at a
// time. The data and error callbacks run on the layer's own capture thread;
// they must not block (they run while the layer's event loop waits for them).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/result.h"

namespace murmel::platform {

// Other: a format the layer reports but cannot deliver as one of the three.
enum class SampleFormat { I16, U16, F32, Other };

struct BufferSizeRange {
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
};

struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  // Nothing when the layer fixes no range (it negotiates per stream).
  std::optional<BufferSizeRange> buffer_size;
  SampleFormat sample_format = SampleFormat::Other;
};

// One line for the console, e.g. "1 channel, 16000 Hz, buffer size unknown, i16".
std::string describe(const InputConfig& config);

// What a stream is built with; the buffer size is the device's default.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
};

// The alternative chosen is the stream's sample format. Each call carries one
// buffer of interleaved samples.
using InputDataCallback = std::variant<std::function<void(std::span<const std::int16_t>)>,
                                       std::function<void(std::span<const std::uint16_t>)>,
                                       std::function<void(std::span<const float>)>>;
using StreamErrorCallback = std::function<void(const std::string& text)>;

struct AudioConnection;  // the layer's connection to the sound server
struct DeviceEntry;      // what the layer knows of one device

class AudioDevice {
 public:
  // Fails when the device has no readable name.
  Result<std::string> name() const;
  // Asks the server afresh; fails when the device has gone or cannot be read.
  Result<InputConfig> default_input_config() const;

 private:
  friend class AudioHost;
  AudioDevice(std::shared_ptr<AudioConnection> connection, std::shared_ptr<const DeviceEntry> entry);
  std::shared_ptr<AudioConnection> connection_;
  std::shared_ptr<const DeviceEntry> entry_;
};

class AudioStream {
 public:
  AudioStream(AudioStream&&) noexcept;
  AudioStream& operator=(AudioStream&&) noexcept;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream();  // stops and releases the stream

  // Starts delivering buffers to the data callback.
  Status play();

  struct State;

 private:
  friend class AudioHost;
  explicit AudioStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class AudioHost {
 public:
  // The host's name as the console shows it.
  std::string name() const;
  // The capture devices in the host's order. Monitors of outputs are not
  // among them: they carry what the computer plays, not a microphone.
  Result<std::vector<AudioDevice>> input_devices();
  // Nothing when there is no usable default capture device.
  std::optional<AudioDevice> default_input_device();
  Result<AudioStream> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                         InputDataCallback on_data, StreamErrorCallback on_error);

 private:
  friend AudioHost default_audio_host();
  explicit AudioHost(Result<std::shared_ptr<AudioConnection>> connection);
  // The failure to connect is kept and answered by the operations that need the server.
  Result<std::shared_ptr<AudioConnection>> connection_;
};

// Connects to the system's sound server; never fails by itself.
AudioHost default_audio_host();

}  // namespace murmel::platform
