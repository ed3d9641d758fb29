// Capture from the PulseAudio server of scripts/test: the virtual microphone
// "murmel_mic" (described "MurmelMic") hears what is played into "murmel_sink".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/recording_app.h"
#include "../unit/temp_folder.h"
#include "pipeline/audio_devices.h"
#include "pipeline/audio_pipeline.h"
#include "pipeline/recording_control.h"
#include "platform/audio_capture.h"

namespace murmel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a shell command to its end and returns its standard output without trailing newlines. The
// exit status is not looked at: a command that cannot start or prints nothing gives an empty
// string.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Raw little-endian samples for pacat.
template <class T>
fs::path write_raw(const fs::path& path, const std::vector<T>& samples) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // pacat opens the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(T)));
  return path;
}

// Everything that has arrived on a channel, block by block.
std::vector<Samples> drain(Receiver<Samples>& rx) {
  // The zero timeout takes only what is already queued. Tests that need everything stop the stream
  // or wait for the tail before they call this.
  std::vector<Samples> blocks;
  std::optional<Samples> block;
  while (rx.recv_for(0ms, block) == RecvStatus::Value) blocks.push_back(std::move(*block));
  return blocks;
}

// Gives 0 when there are no blocks, so a stream that delivered nothing fails a comparison with the
// expected level.
float peak(const std::vector<Samples>& blocks) {
  float p = 0;
  for (const auto& b : blocks)
    for (float x : b) p = std::max(p, std::fabs(x));
  return p;
}

// Finds a device by its description. One whose name cannot be read counts as "", and the match is
// moved out of the list, so the caller owns it.
std::optional<platform::AudioDevice> device_named(platform::AudioHost& host, const std::string& name) {
  auto devices = host.input_devices();
  if (!devices) return std::nullopt;
  for (auto& d : *devices)
    if (d.name().value_or("") == name) return std::move(d);
  return std::nullopt;
}

TEST(PulseCapture, ListsTheMicrophoneButNoMonitor) {
  auto devices = get_audio_devices();
  ASSERT_TRUE(devices) << devices.error();
  bool mic = false;
  for (const auto& d : *devices) {
    // The label doubles as the id, so a stored choice is matched by the text the user sees.
    EXPECT_EQ(d.id, d.label);
    EXPECT_EQ(d.label.find("Monitor"), std::string::npos) << d.label;
    mic = mic || d.label == "MurmelMic";
  }
  EXPECT_TRUE(mic);

  auto host = platform::default_audio_host();
  auto device = host.default_input_device();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->name().value_or(""), "MurmelMic");
}

// A microphone of the test's own, so that nothing another test plays is
// mixed into what this one hears: a null sink and a remap source of its monitor.
struct PrivateMic {
  // The order of the members matters, because the initialisers build on one another: both modules
  // need the sink's name, and the source needs the monitor that exists only once the sink is
  // loaded. pactl prints the number of each loaded module, which is kept for unloading. The
  // description is the name that device_named looks for.
  PrivateMic(const std::string& name, const std::string& spec)
      : sink("murmel_test_" + name),
        sink_module(run("pactl load-module module-null-sink sink_name=" + sink + " " + spec)),
        source_module(run("pactl load-module module-remap-source master=" + sink + ".monitor source_name=" + sink +
                          "_mic source_properties=device.description=" + name)) {}
  ~PrivateMic() { unload(); }
  void unload() {
    // The source goes before the sink whose monitor it reads. Clearing its number makes a second
    // call do nothing, so a test may unload early and leave the destructor to run as usual.
    if (!source_module.empty()) run("pactl unload-module " + source_module + "; pactl unload-module " + sink_module);
    source_module.clear();
  }
  std::string sink, sink_module, source_module;
};

TEST(PulseCapture, TheDefaultMicrophoneDeliversAtItsRate) {
  auto host = platform::default_audio_host();
  auto device = host.default_input_device();
  ASSERT_TRUE(device);
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->channels, 1);
  EXPECT_EQ(config->sample_rate, 16000u);
  EXPECT_EQ(config->sample_format, platform::SampleFormat::I16);

  // The callback holds a copy of the sender and the test keeps its own, so the channel stays open
  // after the stream is gone.
  auto [tx, rx] = make_channel<Samples>();
  auto stream = host.build_input_stream(*device, {config->channels, config->sample_rate},
                                        [tx = tx](std::span<const std::int16_t> d) { on_input_i16(tx, d); },
                                        on_stream_error);
  ASSERT_TRUE(stream) << stream.error();
  // The optional lets the test end the stream at a chosen moment instead of at the end of the
  // scope.
  std::optional<platform::AudioStream> live = std::move(*stream);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(live->play());
  std::this_thread::sleep_for(1500ms);
  live.reset();  // stops it: nothing arrives afterwards
  // Time is taken after the stream has stopped, so it spans everything that could have been
  // delivered.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::size_t count = 0;
  for (const auto& block : drain(rx)) count += block.size();
  // The 20 % margin allows for start-up and buffering: over 1.5 s, between 19200 and 28800 samples
  // pass.
  EXPECT_NEAR(double(count) / seconds, 16000.0, 16000.0 * 0.2) << count << " samples in " << seconds << " s";
  std::optional<Samples> late;
  EXPECT_NE(rx.recv_for(200ms, late), RecvStatus::Value) << "a block arrived after the stream was dropped";
}

TEST(PulseCapture, StreamsOfEachFormatHearThePlayedSignal) {
  PrivateMic mic("MurmelTestMono", "rate=16000 channels=1 format=s16le");
  auto host = platform::default_audio_host();
  auto device = device_named(host, "MurmelTestMono");
  ASSERT_TRUE(device);
  const platform::StreamConfig mono{1, 16000};

  auto [i16_tx, i16_rx] = make_channel<Samples>();
  auto [u16_tx, u16_rx] = make_channel<Samples>();
  auto [f32_tx, f32_rx] = make_channel<Samples>();
  std::vector<platform::AudioStream> streams;
  // StreamConfig is given only channels and a rate, so the sample type of each callback is what
  // sets the three streams apart.
  platform::InputDataCallback callbacks[] = {
      [tx = i16_tx](std::span<const std::int16_t> d) { on_input_i16(tx, d); },
      [tx = u16_tx](std::span<const std::uint16_t> d) { on_input_u16(tx, d); },
      [tx = f32_tx](std::span<const float> d) { on_input_f32(tx, d); },
  };
  // All three streams run on the one device at the same time and are playing before the signal
  // starts, so they hear the same sound.
  for (auto& cb : callbacks) {
    auto stream = host.build_input_stream(*device, mono, std::move(cb), on_stream_error);
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE(stream->play());
    streams.push_back(std::move(*stream));
  }

  // 0.4 s of 8192, a quarter of full scale.
  testing::TempFolder dir;
  const fs::path signal = write_raw(dir.path / "quarter.raw", std::vector<std::int16_t>(6400, 8192));
  // Returns only when pacat has ended. The pause after it lets the last buffered blocks reach the
  // callbacks, and clearing the streams then stops delivery before the channels are read.
  run("pacat --playback -d " + mic.sink + " --format=s16le --rate=16000 --channels=1 " + signal.string());
  std::this_thread::sleep_for(300ms);
  streams.clear();

  // Each conversion must arrive at the same scale, 8192 / 32768 = 0.25, whatever format the
  // samples were delivered in.
  for (auto* rx : {&i16_rx, &u16_rx, &f32_rx}) EXPECT_NEAR(peak(drain(*rx)), 0.25f, 0.002f);
}

TEST(PulseCapture, AStereoFloatDeviceDeliversInterleavedFrames) {
  PrivateMic mic("MurmelTestStereo", "rate=48000 channels=2 format=float32le");
  auto host = platform::default_audio_host();
  auto device = device_named(host, "MurmelTestStereo");
  ASSERT_TRUE(device);
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->channels, 2);
  EXPECT_EQ(config->sample_rate, 48000u);
  EXPECT_EQ(config->sample_format, platform::SampleFormat::F32);

  auto [tx, rx] = make_channel<Samples>();
  auto stream = host.build_input_stream(*device, {config->channels, config->sample_rate},
                                        [tx = tx](std::span<const float> d) { on_input_f32(tx, d); },
                                        on_stream_error);
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->play());

  std::vector<float> frames;
  // 24000 frames at 48000 Hz are half a second. The two channels differ in size and in sign, so
  // swapped, mixed or shifted samples cannot pass for the signal.
  for (int i = 0; i < 24000; ++i) frames.insert(frames.end(), {0.5f, -0.25f});  // left, right
  testing::TempFolder dir;
  const fs::path signal = write_raw(dir.path / "stereo.raw", frames);
  run("pacat --playback -d " + mic.sink + " --format=float32le --rate=48000 --channels=2 " + signal.string());
  std::this_thread::sleep_for(300ms);

  std::size_t heard = 0;
  for (const auto& block : drain(rx)) {
    // A block must hold whole frames. With an odd count, left and right would change places in the
    // blocks that follow.
    EXPECT_EQ(block.size() % 2, 0u);
    // Silence surrounds the signal, so only frames whose left sample is near 0.5 are judged and
    // counted.
    for (std::size_t i = 0; i + 1 < block.size(); i += 2)
      if (std::fabs(block[i] - 0.5f) < 0.01f) {
        EXPECT_NEAR(block[i + 1], -0.25f, 0.01f);
        ++heard;
      }
  }
  // 4800 frames are 0.1 s at 48000 Hz, a fifth of what was played, which leaves room for a late
  // start.
  EXPECT_GT(heard, 4800u) << "less than 0.1 s of the signal was heard";
}

TEST(PulseCapture, AStreamWhoseDeviceGoesAwayReportsOneError) {
  PrivateMic mic("MurmelTestGone", "rate=16000 channels=1 format=s16le");
  auto host = platform::default_audio_host();
  auto device = device_named(host, "MurmelTestGone");
  ASSERT_TRUE(device);
  auto [tx, rx] = make_channel<Samples>();
  // Errors go into a channel of their own here instead of on_stream_error, so that the test can
  // wait for them and count them.
  auto [errors_tx, errors_rx] = make_channel<std::string>();
  auto stream = host.build_input_stream(
      *device, {1, 16000}, [tx = tx](std::span<const std::int16_t> d) { on_input_i16(tx, d); },
      [errors = errors_tx](const std::string& text) { errors.send(text); });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->play());

  // Takes the microphone away under a playing stream; the mic's destructor then finds nothing left
  // to unload.
  mic.unload();
  std::optional<std::string> error;
  ASSERT_EQ(errors_rx.recv_for(5s, error), RecvStatus::Value);
  EXPECT_FALSE(error->empty());
  EXPECT_NE(errors_rx.recv_for(300ms, error), RecvStatus::Value) << "a second report: " << *error;
}

TEST(PulseCapture, ALabelThatMatchesNothingEndsTheRecordingWithAPipelineError) {
  auto recorder = std::make_shared<testing::RecordingApp>();
  auto state = std::make_shared<AppState>();
  // The flag is set as if a recording had begun, so that the check below can see the failed run
  // clear it.
  state->is_recording->store(true);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Called directly, so it runs on the test's own thread and has finished when the captured output
  // is read.
  murmel::run_recording_thread(RecordingParams{.app = recorder,
                                               .device_label = "[Wasapi]  No Such Mic ",
                                               .paste_buffer = state->paste_buffer,
                                               .data_folder = ::testing::TempDir(),
                                               .is_recording = state->is_recording,
                                               .auto_stop_secs = 10,
                                               .superseded = std::make_shared<std::atomic<bool>>(false)});
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  // The "[Wasapi]" prefix and the outer blanks are gone from the label before the search, so both
  // forms in the message read the same.
  EXPECT_EQ(out, "Using audio host: PulseAudio\nLooking for device: 'No Such Mic' (raw: 'No Such Mic')\n");
  EXPECT_EQ(err, "Pipeline error: Device not found: No Such Mic\n");
  EXPECT_FALSE(state->is_recording->load());
  // The failure reaches the application as one event that ends the recording, and no other event
  // comes with it.
  EXPECT_EQ(recorder->events(), std::vector<std::string>{"recording-state-changed false"});
}

}  // namespace
}  // namespace murmel
