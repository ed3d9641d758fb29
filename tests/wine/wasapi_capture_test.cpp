// WASAPI capture under Wine from the PulseAudio virtual microphone: the host,
// its devices and the mix format, and a stream that hears the tone that
// wasapi_capture.sh plays into the microphone's sink (a 440 Hz sine of
// amplitude 0.5, RMS 0.354).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_capture.h"

using namespace murmel::platform;
using namespace std::chrono_literals;

TEST(WasapiCapture, HostDevicesAndMixFormat) {
  AudioHost host = default_audio_host();
  EXPECT_EQ(host.name(), "Wasapi");
  auto devices = host.input_devices();
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_FALSE(devices->empty());
  auto chosen = host.default_input_device();
  ASSERT_TRUE(chosen);
  auto name = chosen->name();
  ASSERT_TRUE(name) << name.error();
  bool listed = false;
  for (const auto& d : *devices) listed = listed || (d.name() && *d.name() == *name);
  EXPECT_TRUE(listed) << "the default device is one of the input devices: " << *name;
  auto config = chosen->default_input_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_GE(config->channels, 1);
  EXPECT_GT(config->sample_rate, 0u);
  EXPECT_EQ(config->sample_format, SampleFormat::F32);
}

TEST(WasapiCapture, StreamHearsTheVirtualMicrophone) {
  AudioHost host = default_audio_host();
  auto device = host.default_input_device();
  ASSERT_TRUE(device);
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();

  std::mutex mutex;
  std::vector<float> first_channel;
  std::vector<std::string> errors;
  const std::uint16_t channels = config->channels;
  auto stream = host.build_input_stream(
      *device, StreamConfig{config->channels, config->sample_rate},
      std::function<void(std::span<const float>)>([&](std::span<const float> block) {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < block.size(); i += channels) first_channel.push_back(block[i]);
      }),
      [&](const std::string& text) {
        std::lock_guard lock(mutex);
        errors.push_back(text);
      });
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE(stream->play());
  std::this_thread::sleep_for(2500ms);
  { auto ended = std::move(*stream); }  // stops it: no callback after this

  std::lock_guard lock(mutex);
  EXPECT_TRUE(errors.empty()) << errors.front();
  const std::size_t frames = first_channel.size();
  EXPECT_GT(frames, config->sample_rate * 2) << "about 2.5 s of audio";
  // The loudest half second: the tone, whatever the start-up delay.
  const std::size_t window = config->sample_rate / 2;
  double best = 0;
  for (std::size_t start = 0; start + window <= frames; start += window / 4) {
    double sum = 0;
    for (std::size_t i = start; i < start + window; ++i) sum += double(first_channel[i]) * first_channel[i];
    best = std::max(best, std::sqrt(sum / window));
  }
  EXPECT_NEAR(best, 0.354, 0.05);
}
