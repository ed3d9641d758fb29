// Latency from the end of speech to the finished segment, stage by stage.
//
// Plays the speech fixture into the virtual microphone of scripts/services
// (sink "murmel_sink", source "murmel_mic": start them with
// `source scripts/services/start.sh`) and runs the capture and segmentation
// of a recording on it: the real PulseAudio stream, run_segmentation_loop and
// the real Silero detector. The reference is the same detector fed the file
// offline, window by window: its own delay in audio time (minimum silence
// plus the model's decay), with no buffering of ours.
//
// Stages, per sentence, in ms after the end of speech (the last loud sample
// of the sentence, at the time the sound server made it available):
//   capture    the captured block holding that sample reaches us
//   segment    the finished segment reaches the inference thread's queue
//   detector   the offline reference: when the detector itself ends the segment
//   ours       segment - detector: buffering and waits of the pipeline
//   loop       segment - arrival of the last block before it: the loop's own
//              processing and queue hand-off
//
// Usage: latency_bench [FIXTURES_DIR] [ROUNDS] [RATE]
//   (default $MURMEL_FIXTURES, 5 rounds of the two sentences, 16000 Hz). Another
//   RATE captures from a stereo microphone of that rate that the benchmark adds
//   to the sound server for the run, so that the pipeline resamples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "null_app.h"
#include "pipeline/channel.h"
#include "pipeline/segmentation.h"
#include "platform/audio_capture.h"
#include "speech/models.h"
#include "speech/recognizer.h"

namespace murmel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float LOUD = 0.02f;
// A pause this long ends a sentence (espeak's pauses between words are shorter).
constexpr std::size_t SENTENCE_GAP = 6400;

// The samples of a 16 kHz mono 16-bit WAVE file; empty when it is not one.
std::vector<float> read_speech(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::vector<float> out;
  if (bytes.size() < 44 || u32(24) != TARGET_SAMPLE_RATE || bytes[22] != 1 || bytes[34] != 16) return out;
  for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
    if (std::memcmp(bytes.data() + at, "data", 4) != 0) continue;
    const std::size_t n = std::min<std::size_t>(u32(at + 4), bytes.size() - at - 8) / 2;
    for (std::size_t i = 0; i < n; ++i) {
      std::int16_t v;
      std::memcpy(&v, bytes.data() + at + 8 + 2 * i, 2);
      out.push_back(static_cast<float>(v) / 32768.0f);
    }
    break;
  }
  return out;
}

Result<VadHandle> make_detector(const std::string& fixtures) {
  VadSettings settings;
  settings.model = fixtures + "/models/" + VAD_MODEL_FILE;
  settings.threshold = 0.4f;
  settings.min_silence_duration = VAD_MIN_SILENCE_SECONDS;
  settings.min_speech_duration = VAD_MIN_SPEECH_SECONDS;
  settings.max_speech_duration = VAD_MAX_SPEECH_SECONDS;
  settings.sample_rate = static_cast<std::int32_t>(TARGET_SAMPLE_RATE);
  settings.window_size = static_cast<std::int32_t>(VAD_WINDOW_SIZE);
  settings.num_threads = 1;
  return create_vad(std::move(settings), VAD_BUFFER_SECONDS);
}

// Index of the first loud sample at or after `from`.
std::size_t first_loud(const std::vector<float>& x, std::size_t from) {
  while (from < x.size() && std::fabs(x[from]) <= LOUD) ++from;
  return from;
}

// The last loud sample of each sentence.
std::vector<std::size_t> speech_ends(const std::vector<float>& x) {
  std::vector<std::size_t> ends;
  std::size_t last = 0;
  bool in_speech = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::fabs(x[i]) > LOUD) {
      last = i;
      in_speech = true;
    } else if (in_speech && i - last >= SENTENCE_GAP) {
      ends.push_back(last);
      in_speech = false;
    }
  }
  if (in_speech) ends.push_back(last);
  return ends;
}

// The reference: the sample after which the detector gives each segment, fed
// window by window with no other delay.
std::vector<std::size_t> offline_emissions(VadHandle& vad, const std::vector<float>& x) {
  std::vector<std::size_t> emitted;
  for (std::size_t at = 0; at + VAD_WINDOW_SIZE <= x.size(); at += VAD_WINDOW_SIZE) {
    accept_waveform(vad, std::vector<float>(x.begin() + at, x.begin() + at + VAD_WINDOW_SIZE));
    while (!is_vad_empty(vad)) {
      const auto segment = front_segment(vad);
      pop_segment(vad);
      if (segment.samples.size() > TARGET_SAMPLE_RATE / 2) emitted.push_back(at + VAD_WINDOW_SIZE);
    }
  }
  return emitted;
}

struct Block {
  Clock::time_point arrived;
  std::size_t end;  // captured samples so far, this block included
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A stereo virtual microphone at `rate`, added to the sound server while it lives.
class ExtraMicrophone {
 public:
  explicit ExtraMicrophone(std::uint32_t rate) {
    sink_ = load("module-null-sink sink_name=murmel_bench_sink rate=" + std::to_string(rate) +
                 " channels=2 sink_properties=device.description=MurmelBenchSink");
    source_ = load(
        "module-remap-source master=murmel_bench_sink.monitor source_name=murmel_bench_mic "
        "source_properties=device.description=MurmelBenchMic");
  }
  ~ExtraMicrophone() {
    for (const auto& module : {source_, sink_})
      if (!module.empty()) (void)std::system(("pactl unload-module " + module).c_str());
  }

 private:
  static std::string load(const std::string& arguments) {
    std::string index;
    if (FILE* out = popen(("pactl load-module " + arguments).c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, out)) index = std::to_string(std::atoi(line));
      pclose(out);
    }
    return index;
  }
  std::string sink_, source_;
};

int run(const std::string& fixtures, int rounds, std::uint32_t rate) {
  const double RATE = rate;
  const double frames_per_sample = RATE / TARGET_SAMPLE_RATE;
  std::optional<ExtraMicrophone> extra;
  if (rate != TARGET_SAMPLE_RATE) extra.emplace(rate);
  const auto file = read_speech(fixtures + "/speech_16k.wav");
  if (file.empty()) {
    std::fprintf(stderr, "speech_16k.wav must be 16 kHz mono 16-bit\n");
    return 1;
  }
  const std::size_t file_first = first_loud(file, 0);
  const auto ends = speech_ends(file);

  auto reference_vad = make_detector(fixtures);
  if (!reference_vad) {
    std::fprintf(stderr, "detector: %s\n", reference_vad.error().c_str());
    return 1;
  }
  const auto emissions = offline_emissions(*reference_vad, file);
  if (emissions.size() != ends.size()) {
    std::fprintf(stderr, "the detector found %zu segments in %zu sentences\n", emissions.size(), ends.size());
    return 1;
  }

  // Live: capture with arrival times, segmentation on its own thread.
  std::mutex mutex;
  std::vector<float> captured;
  std::vector<Block> blocks;
  auto [chunk_sender, chunk_receiver] = make_channel<Samples>();
  auto [segment_sender, segment_receiver] = make_channel<Samples>();

  auto host = platform::default_audio_host();
  std::optional<platform::AudioDevice> device;
  if (extra) {
    if (auto devices = host.input_devices())
      for (auto& d : *devices)
        if (d.name().value_or("") == "MurmelBenchMic") device = std::move(d);
  } else {
    device = host.default_input_device();
  }
  if (!device) {
    std::fprintf(stderr, "no capture device: start the services (scripts/services/start.sh)\n");
    return 1;
  }
  auto config = device->default_input_config();
  const std::uint16_t channels = extra ? 2 : 1;
  if (!config || config->sample_rate != rate || config->channels != channels) {
    std::fprintf(stderr, "the microphone is not %u Hz with %u channel(s)\n", rate, unsigned(channels));
    return 1;
  }
  const auto record = [&, sender = chunk_sender](Samples block) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < block.size(); i += channels) captured.push_back(block[i]);
      blocks.push_back({Clock::now(), captured.size()});
    }
    sender.send(std::move(block));
  };
  platform::InputDataCallback on_data;
  if (config->sample_format == platform::SampleFormat::F32)
    on_data = [record](std::span<const float> d) { record(Samples(d.begin(), d.end())); };
  else
    on_data = [record](std::span<const std::int16_t> d) {
      Samples block(d.size());
      for (std::size_t i = 0; i < d.size(); ++i) block[i] = static_cast<float>(d[i]) / 32768.0f;
      record(std::move(block));
    };
  auto stream = host.build_input_stream(*device, {channels, rate}, std::move(on_data), [](const std::string& e) {
    std::fprintf(stderr, "stream error: %s\n", e.c_str());
  });
  if (!stream) {
    std::fprintf(stderr, "stream: %s\n", stream.error().c_str());
    return 1;
  }
  auto live_vad = make_detector(fixtures);
  if (!live_vad) return 1;
  VadCell vad = std::make_shared<Locked<VadHandle>>(std::move(*live_vad));
  auto recording = std::make_shared<std::atomic<bool>>(true);
  auto app = std::make_shared<bench::NullApp>();
  std::thread loop([&, receiver = std::move(chunk_receiver), sender = std::move(segment_sender)]() mutable {
    run_segmentation_loop(std::move(receiver), channels, rate, std::move(sender),
                          RecordingParams{.app = app, .vad = vad, .is_recording = recording, .auto_stop_secs = 3600});
  });
  std::optional<platform::AudioStream> live(std::move(*stream));
  (void)live->play();

  std::vector<Clock::time_point> received;
  std::thread collect([&received, receiver = std::move(segment_receiver)]() mutable {
    while (receiver.recv()) received.push_back(Clock::now());
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string play = std::string("paplay -d ") + (extra ? "murmel_bench_sink" : "murmel_sink") + " '" + fixtures + "/speech_16k.wav'";
  for (int r = 0; r < rounds; ++r)
    if (std::system(play.c_str()) != 0) std::fprintf(stderr, "paplay failed\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  recording->store(false);
  loop.join();
  live.reset();  // ends the capture
  chunk_sender.reset();
  collect.join();

  std::lock_guard<std::mutex> lock(mutex);
  // When each captured sample was made available: the freshest block shows
  // the server's own delay; blocks later than that waited for a fragment.
  double offset_ms = INFINITY;
  const auto origin = blocks.front().arrived;
  for (const auto& b : blocks) offset_ms = std::min(offset_ms, ms(b.arrived - origin) - double(b.end) * 1000 / RATE);
  const auto spoken_ms = [&](std::size_t sample) { return offset_ms + double(sample + 1) * 1000 / RATE; };
  const auto block_of = [&](std::size_t sample) {
    return std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.end > sample; });
  };

  std::vector<double> capture, segment, detector, ours, loop_ms;
  std::size_t search = 0, next_segment = 0;
  std::printf("%-8s %9s %9s %9s %9s %9s\n", "sentence", "capture", "segment", "detector", "ours", "loop");
  for (int r = 0; r < rounds; ++r) {
    const std::size_t start = first_loud(captured, search);
    if (start >= captured.size()) break;
    for (std::size_t k = 0; k < ends.size() && next_segment < received.size(); ++k, ++next_segment) {
      const std::size_t end = start + std::size_t(double(ends[k] - file_first) * frames_per_sample);
      const auto block = block_of(end);
      if (block == blocks.end()) break;
      const double spoken = spoken_ms(end);
      const double got = ms(received[next_segment] - origin);
      const auto last_block = std::find_if(blocks.rbegin(), blocks.rend(), [&](const Block& b) {
        return b.arrived <= received[next_segment];
      });
      capture.push_back(ms(block->arrived - origin) - spoken);
      segment.push_back(got - spoken);
      detector.push_back(double(emissions[k] - ends[k]) * 1000 / TARGET_SAMPLE_RATE);
      ours.push_back(segment.back() - detector.back());
      loop_ms.push_back(ms(received[next_segment] - last_block->arrived));
      std::printf("%-8zu %9.1f %9.1f %9.1f %9.1f %9.1f\n", capture.size(), capture.back(), segment.back(),
                  detector.back(), ours.back(), loop_ms.back());
    }
    search = start + std::size_t(double(file.size() - file_first) * frames_per_sample);
  }
  std::printf("%-8s %9.1f %9.1f %9.1f %9.1f %9.1f\n", "median", median(capture), median(segment), median(detector),
              median(ours), median(loop_ms));
  std::printf("segment / detector (live / reference): %.2f\n", median(segment) / median(detector));
  std::printf("detector = %.0f ms minimum silence + %.1f ms of the model's decay and window steps\n",
              VAD_MIN_SILENCE_SECONDS * 1000.0, median(detector) - VAD_MIN_SILENCE_SECONDS * 1000.0);
  return segment.size() == std::size_t(rounds) * ends.size() ? 0 : 1;
}

}  // namespace
}  // namespace murmel

int main(int argc, char** argv) {
  const char* env = std::getenv("MURMEL_FIXTURES");
  const std::string fixtures = argc > 1 ? argv[1] : env ? env : "build/fixtures";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const auto rate = static_cast<std::uint32_t>(argc > 3 ? std::atoi(argv[3]) : 16000);
  return murmel::run(fixtures, rounds, rate);
}
