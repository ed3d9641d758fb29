// CPU time of the segmentation loop per second of captured audio, without
// the detector's own inference (a stand-in detector is linked in; see
// segmentation_bench_support.cpp). Blocks are queued up front and the queue
// closed, so the loop runs flat out on the benchmark's thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <numbers>

#include "null_app.h"
#include "pipeline/segmentation.h"
#include "speech/recognizer.h"

namespace murmel {
namespace {

constexpr double AUDIO_SECONDS = 30;

void BM_SegmentationLoop(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const auto channels = static_cast<std::uint16_t>(state.range(1));
  const std::size_t frames_per_block = rate / 100;  // 10 ms blocks, as a capture callback brings them
  const std::size_t blocks = std::size_t(AUDIO_SECONDS * 100);
  std::vector<Samples> input(blocks, Samples(frames_per_block * channels));
  std::size_t n = 0;
  for (auto& block : input)
    for (std::size_t i = 0; i < block.size(); i += channels, ++n)
      for (std::size_t c = 0; c < channels; ++c)
        block[i + c] = 0.3f * float(std::sin(2 * std::numbers::pi * 440.0 * double(n) / rate));

  auto app = std::make_shared<bench::NullApp>();
  VadCell vad = std::make_shared<Locked<VadHandle>>(*create_vad({}, 0));
  std::FILE* saved = stdout;
  stdout = std::fopen("/dev/null", "w");  // the loop's console lines are not what is measured
  for (auto _ : state) {
    state.PauseTiming();
    auto [chunk_tx, chunk_rx] = make_channel<Samples>();
    auto [seg_tx, seg_rx] = make_channel<Samples>();
    for (const auto& block : input) chunk_tx.send(block);
    chunk_tx.reset();
    auto recording = std::make_shared<std::atomic<bool>>(true);
    state.ResumeTiming();
    run_segmentation_loop(std::move(chunk_rx), channels, rate, std::move(seg_tx),
                          RecordingParams{.app = app,
                                          .vad = vad,
                                          .is_recording = recording,
                                          .auto_stop_secs = 1000,
                                          .superseded = std::make_shared<std::atomic<bool>>(false)});
  }
  std::fclose(stdout);
  stdout = saved;
  // Seconds of process CPU per second of audio.
  state.counters["cpu_s_per_audio_s"] = benchmark::Counter(
      double(state.iterations()) * AUDIO_SECONDS, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_SegmentationLoop)
    ->ArgNames({"rate", "channels"})
    ->Args({48000, 2})
    ->Args({44100, 1})
    ->Args({16000, 1})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murmel

BENCHMARK_MAIN();
