/*
 * Runs one recording from device choice to teardown on the calling thread. Captured buffers are
 * converted to float blocks on the audio layer's thread and sent through one channel to the
 * segmentation loop, which runs here and blocks until the recording ends. The loop passes segments
 * through a second channel to a detached inference thread. Whatever can fail comes before that
 * thread exists, so an early return leaves no thread behind, and teardown starts only once the
 * loop has returned.
 */
#include "pipeline/audio_pipeline.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "lib/console.h"
#include "pipeline/audio_devices.h"
#include "platform/audio_capture.h"
#include "platform/threads.h"
#include "speech/inference_worker.h"

namespace murmel {

namespace {

constexpr float SAMPLE_SCALE = 1.0f / 32768.0f;  // 2^-15, exact

}  // namespace

// Maps the full range to [-1, 1): -32768 becomes -1.0 and 32767 becomes about 0.99997. The samples
// stay interleaved; the channels are separated later by the segmentation side.
void on_input_i16(const Sender<Samples>& chunks, std::span<const std::int16_t> data) {
  Samples block(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) block[i] = static_cast<float>(data[i]) * SAMPLE_SCALE;
  chunks.send(std::move(block));
}

void on_input_u16(const Sender<Samples>& chunks, std::span<const std::uint16_t> data) {
  Samples block(data.size());
  // Unsigned samples have their silence at 32768, so the midpoint is subtracted before scaling: 0
  // gives -1.0, 32768 gives 0.0.
  for (std::size_t i = 0; i < data.size(); ++i) block[i] = (static_cast<float>(data[i]) - 32768.0f) * SAMPLE_SCALE;
  chunks.send(std::move(block));
}

void on_input_f32(const Sender<Samples>& chunks, std::span<const float> data) {
  chunks.send(Samples(data.begin(), data.end()));
}

void on_stream_error(const std::string& text) {
  print_error_line("Stream error: " + text);
}

Status run_audio_pipeline(RecordingParams recording) {
  auto [chunk_sender, chunk_receiver] = make_channel<Samples>();
  // A reference into recording, so the shortened label is also what the segmentation loop receives
  // with the parameters.
  std::optional<std::string>& device_label = recording.device_label;
  if (device_label) device_label = device_part_of_label(*device_label);

  std::optional<platform::AudioHost> host = platform::default_audio_host();
  print_line("Using audio host: " + host->name());

  std::optional<platform::AudioDevice> device;
  if (!device_label) {
    device = host->default_input_device();
    if (!device) return fail("No input device");
  } else {
    print_line("Looking for device: '" + clean_device_label(*device_label) + "' (raw: '" + *device_label + "')");
    auto devices = host->input_devices();
    if (!devices) return fail(devices.error());
    // An unreadable name keeps its place as an empty entry; leaving it out would shift the later
    // ones, and the index found would pick the wrong device.
    std::vector<std::optional<std::string>> names;
    for (const auto& d : *devices) {
      auto name = d.name();
      names.push_back(name ? std::optional<std::string>(*name) : std::nullopt);
    }
    const auto index = find_device(names, *device_label);
    if (!index) return fail("Device not found: " + *device_label);
    device = std::move((*devices)[*index]);
  }
  print_line("Using input device: " + device->name().value_or("Unknown"));

  auto config = device->default_input_config();
  if (!config) return fail("Failed to get default input config: " + config.error());
  print_line("Using default input config: " + platform::describe(*config));

  const platform::StreamConfig stream_config{config->channels, config->sample_rate};
  // Each callback owns a copy of the sender, apart from the local chunk_sender. The block channel
  // closes only when both are gone, so the loop cannot rely on closure to learn that the recording
  // is over while this function still holds its end.
  platform::InputDataCallback on_data;
  switch (config->sample_format) {
    case platform::SampleFormat::I16:
      on_data = [chunks = chunk_sender](std::span<const std::int16_t> d) { on_input_i16(chunks, d); };
      break;
    case platform::SampleFormat::U16:
      on_data = [chunks = chunk_sender](std::span<const std::uint16_t> d) { on_input_u16(chunks, d); };
      break;
    case platform::SampleFormat::F32:
      on_data = [chunks = chunk_sender](std::span<const float> d) { on_input_f32(chunks, d); };
      break;
    case platform::SampleFormat::Other: return fail("Unsupported sample format");
  }
  auto built = host->build_input_stream(*device, stream_config, std::move(on_data), on_stream_error);
  if (!built) return fail(built.error());
  std::optional<platform::AudioStream> stream = std::move(*built);

  // Capture starts before anything reads the channel; blocks that arrive in the meantime wait in
  // the unbounded queue.
  if (auto started = stream->play(); !started) return fail(started.error());
  print_line("Listening...");

  auto [segment_sender, segment_receiver] = make_channel<Samples>();
  // std::function needs a copyable body; the receiving end travels in a shared box.
  auto receiver_box = std::make_shared<Receiver<Samples>>(std::move(segment_receiver));
  if (!platform::spawn_detached([app = recording.app, receiver_box, data_folder = recording.data_folder,
                                 recognizer = recording.recognizer, paste_buffer = recording.paste_buffer] {
        murmel::run_inference_thread(app, std::move(*receiver_box), data_folder, recognizer, paste_buffer);
      }))
    return fail("failed to spawn thread");
  // Drops this function's share of the box, leaving the receiver to the inference thread alone.
  receiver_box.reset();

  // Both channel ends are moved in, so they are gone when the call returns. Losing the last
  // segment sender is what lets the inference thread finish after its queue is empty.
  murmel::run_segmentation_loop(std::move(chunk_receiver), stream_config.channels, stream_config.sample_rate,
                                std::move(segment_sender), recording);

  // The loop has given up the segment sender and the block receiver; the
  // inference thread works off its queue on its own.
  stream.reset();
  device.reset();
  host.reset();
  chunk_sender.reset();
  return {};
}

}  // namespace murmel
