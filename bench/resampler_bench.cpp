// Our windowed-sinc resampler against libsoxr at its high quality, 48 kHz to
// 16 kHz mono: throughput on noise, and on sines the passband ripple and the
// stopband rejection of each (reported as counters of the Quality runs).
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "pipeline/resampler.h"

namespace {

constexpr double IN_RATE = 48000, OUT_RATE = 16000;
constexpr std::size_t BLOCK = murmel::RESAMPLER_CHUNK_SIZE;

// The fixed seed gives every run the same samples. The shift keeps the top 24 bits, which a float
// holds exactly, so the values lie in [-0.5, 0.5).
std::vector<float> noise(std::size_t n) {
  std::vector<float> v(n);
  std::uint32_t seed = 1;
  for (auto& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = float(seed >> 8) / float(1 << 24) - 0.5f;
  }
  return v;
}

// The benchmarks below take either wrapper as R: it must be default-constructible, and run must
// read exactly BLOCK samples and append whatever output is ready, which need not be the same
// amount on each call.
struct Ours {
  murmel::Resampler r = *murmel::Resampler::create({.ratio = OUT_RATE / IN_RATE});
  void run(const float* in, std::vector<float>& out) {
    auto y = r.process(std::span<const float>(in, BLOCK));
    out.insert(out.end(), y->begin(), y->end());
  }
};

struct Soxr {
  soxr_t s;
  // Output comes at a third of the input rate, so room for BLOCK samples is about three times what
  // a block yields on average.
  std::vector<float> buf = std::vector<float>(BLOCK);
  Soxr() {
    soxr_error_t err = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    s = soxr_create(IN_RATE, OUT_RATE, 1, &err, &io, &q, nullptr);
  }
  ~Soxr() { soxr_delete(s); }
  void run(const float* in, std::vector<float>& out) {
    std::size_t idone = 0, odone = 0;
    soxr_process(s, in, BLOCK, &idone, buf.data(), buf.size(), &odone);
    out.insert(out.end(), buf.begin(), buf.begin() + std::ptrdiff_t(odone));
  }
};

template <class R>
void BM_Throughput(benchmark::State& state) {
  // A whole number of blocks, so the last run call stays inside the vector.
  const std::vector<float> in = noise(BLOCK * 480);  // about 10 s at 48 kHz
  std::vector<float> out;
  // Half the input length exceeds the expected third, and clear() keeps the capacity, so the timed
  // loop should not reallocate.
  out.reserve(in.size() / 2);
  for (auto _ : state) {
    // A new resampler per iteration starts without filter history; its construction is part of the
    // measured time.
    R r;
    out.clear();
    for (std::size_t at = 0; at < in.size(); at += BLOCK) r.run(in.data() + at, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(in.size()));
  // Seconds of audio converted per second of run time: 10 s converted in 5 ms would show as 2000.
  state.counters["x_realtime"] =
      benchmark::Counter(double(state.iterations()) * double(in.size()) / IN_RATE, benchmark::Counter::kIsRate);
}

// Gain in dB of a sine at `freq`, measured over exactly one second of
// output (a whole number of periods) after half a second of settling.
template <class R>
double gain_db(double freq) {
  const std::size_t blocks = std::size_t(2.0 * IN_RATE / BLOCK) + 1;
  std::vector<float> in(blocks * BLOCK);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = float(0.5 * std::sin(2 * std::numbers::pi * freq * double(i) / IN_RATE));
  R r;
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += BLOCK) r.run(in.data() + at, out);
  // Skips 8000 output samples and measures the next 16000. The input lasts just over two seconds,
  // about 32000 output samples, which leaves some 8000 to absorb the resampler's delay; at()
  // throws if the output is still too short.
  const std::size_t from = std::size_t(OUT_RATE / 2), n = std::size_t(OUT_RATE);
  double sum = 0;
  for (std::size_t i = from; i < from + n; ++i) sum += double(out.at(i)) * out.at(i);
  // Relative to the RMS of the input sine, 0.5 / sqrt(2): an unchanged sine gives 0 dB, one at
  // half the amplitude about -6 dB.
  return 20 * std::log10(std::sqrt(sum / double(n)) / (0.5 / std::sqrt(2.0)));
}

template <class R>
void BM_Quality(benchmark::State& state) {
  double ripple_6k = 0, ripple_7k = 0, reject_8k = 0, reject_9k = 0, gain_7k = 0;
  for (auto _ : state) {
    double lo6 = 1e9, hi6 = -1e9, lo7 = 1e9, hi7 = -1e9, worst8 = -1e9, worst9 = -1e9;
    // Whole-number frequencies keep whole periods in gain_db's one-second window. The steps go 20,
    // 117, ... 1087, 1337, ... and end at 6837, so 7000 Hz itself is measured separately below.
    for (double f = 20; f <= 7000; f += (f < 1000 ? 97 : 250)) {
      const double g = gain_db<R>(f);
      if (f <= 6000) lo6 = std::min(lo6, g), hi6 = std::max(hi6, g);
      lo7 = std::min(lo7, g), hi7 = std::max(hi7, g);
    }
    // Above 8 kHz, half the output rate, whatever remains is aliasing. The highest gain is the
    // worst case, and its sign is flipped below: -100 dB is reported as 100.
    for (double f = 8000; f <= 23900; f += 211) {
      const double g = gain_db<R>(f);
      worst8 = std::max(worst8, g);
      if (f >= 9000) worst9 = std::max(worst9, g);
    }
    ripple_6k = hi6 - lo6;
    ripple_7k = hi7 - lo7;
    reject_8k = -worst8;
    reject_9k = -worst9;
    gain_7k = gain_db<R>(7000);
  }
  state.counters["ripple_dB_to_6k"] = ripple_6k;
  state.counters["ripple_dB_to_7k"] = ripple_7k;
  state.counters["gain_dB_at_7k"] = gain_7k;
  state.counters["reject_dB_from_8k"] = reject_8k;
  state.counters["reject_dB_from_9k"] = reject_9k;
}

BENCHMARK(BM_Throughput<Ours>)->Name("Throughput/murmel")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Throughput<Soxr>)->Name("Throughput/soxr_hq")->Unit(benchmark::kMillisecond);
// The sines are fixed, so repeating the sweep would only repeat the figures.
BENCHMARK(BM_Quality<Ours>)->Name("Quality/murmel")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quality<Soxr>)->Name("Quality/soxr_hq")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
