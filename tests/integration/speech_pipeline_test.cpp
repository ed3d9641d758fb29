// The segmentation loop and the inference worker with the real toolkit: the
// Silero detector, the stand-in SenseVoice recogniser and espeak-ng speech.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>
#include <thread>

#include "../support/recording_app.h"
#include "../support/wav_reader.h"
#include "commands/playback.h"
#include "pipeline/segmentation.h"
#include "speech/inference_worker.h"
#include "speech/models.h"
#include "speech/recognizer.h"
#include "speech/recording_archive.h"
#include "speech/utterance.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingApp;
using Clock = std::chrono::steady_clock;

// getenv returns null when the variable is unset, and a path must not be built from null, so the
// fallback is a folder relative to the working directory.
fs::path fixtures() {
  const char* dir = std::getenv("MURMEL_FIXTURES");
  return dir ? fs::path(dir) : fs::path("fixtures");
}

// The pair as the program loads it: the real Silero detector and the stand-in
// recogniser, which answers "Hello, world." with the default settings.
LoadedModels load() {
  // Throws the loader's own error text when a model is missing, so a test that can't get its
  // models fails with the reason.
  auto models = load_models((fixtures() / "models").string(), 0.4f, "auto");
  if (!models) throw std::runtime_error(models.error());
  return *models;
}
// Each of these helpers runs a complete load and keeps one half of the pair, so a test that calls
// both loads the models twice.
VadCell make_vad() { return load().vad; }
RecognizerCell make_recognizer() { return load().recognizer; }

// The 48 kHz stereo speech with loud noise in the second channel: a loop
// that mixed the channels in would hear no clean speech.
testing::WavData stereo_speech_with_noisy_right() {
  // Samples are interleaved, so the odd indices are the second channel and the first keeps its
  // speech. The seed is fixed, so each run hears the same noise. The shift leaves 24 bits, which a
  // float holds exactly: the quotient lies in [0, 1), and the noise after centring and scaling in
  // [-0.8, 0.8).
  testing::WavData w = testing::read_wav_s16(fixtures() / "speech_48k_stereo.wav");
  std::uint32_t seed = 12345;
  for (std::size_t i = 1; i < w.samples.size(); i += 2) {
    seed = seed * 1664525u + 1013904223u;
    w.samples[i] = (float(seed >> 8) / float(1 << 24) - 0.5f) * 1.6f;
  }
  return w;
}

// Sends samples[from, to_index) in order, the last block shortened to what is left. With block 512
// and the range 0 to 24000 that is 46 full blocks and one of 448. The indices count floats, not
// frames, and block must not be 0 or the loop would not advance.
void send_blocks(const Sender<Samples>& to, const std::vector<float>& samples, std::size_t block, std::size_t from = 0,
                 std::size_t to_index = SIZE_MAX) {
  to_index = std::min(to_index, samples.size());
  for (std::size_t at = from; at < to_index; at += block)
    to.send(Samples(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(std::min(at + block, to_index))));
}

// Blocks until the queue is closed as well as empty. It therefore returns only after the
// segmentation loop has let go of its sending end, and a test must first give that loop a reason
// to finish.
std::vector<Samples> drain(Receiver<Samples>& segments) {
  std::vector<Samples> out;
  while (auto s = segments.recv()) out.push_back(std::move(*s));
  return out;
}

// Runs one segmentation loop on its own thread and keeps the outer ends of both queues: the test
// feeds chunks, reads segments and steers the loop through the two shared flags. The thread
// reaches the members through this, so a Loop must stay where it was built.
struct Loop {
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  AtomicFlag is_recording;
  RecordingSuperseded superseded = std::make_shared<std::atomic<bool>>(false);
  Sender<Samples> chunks;
  Receiver<Samples> segments;
  std::thread thread;
  // started is taken before the thread is created, and ended is written by that thread just after
  // the loop returns. Read ended only after join(), which makes the write visible to the test.
  Clock::time_point started;
  Clock::time_point ended;

  Loop(VadCell vad, std::uint16_t channels, std::uint32_t rate, std::uint64_t auto_stop,
       AtomicFlag flag = std::make_shared<std::atomic<bool>>(true))
      : is_recording(std::move(flag)) {
    // Each queue is split here: the inner ends move into the thread, the outer ends stay in the
    // members. Since the thread owns the segment sender, the end of the loop also closes the
    // segments queue.
    auto [chunk_tx, chunk_rx] = make_channel<Samples>();
    auto [seg_tx, seg_rx] = make_channel<Samples>();
    chunks = std::move(chunk_tx);
    segments = std::move(seg_rx);
    started = Clock::now();
    // Started in the body, when all members already hold their values. The constructor's
    // parameters are copied because they are gone before the loop ends, and the lambda is mutable
    // so that the queue ends can be moved on out of it.
    thread = std::thread([=, this, rx = std::move(chunk_rx), tx = std::move(seg_tx)]() mutable {
      run_segmentation_loop(std::move(rx), channels, rate, std::move(tx),
                            RecordingParams{.app = app,
                                            .vad = vad,
                                            .is_recording = is_recording,
                                            .auto_stop_secs = auto_stop,
                                            .superseded = superseded});
      ended = Clock::now();
    });
  }
  // Destroying a thread that is still joinable ends the whole program, and the thread still uses
  // the members, so the destructor waits for it. After an explicit join() there is nothing left to
  // wait for.
  ~Loop() {
    if (thread.joinable()) thread.join();
  }
  void join() { thread.join(); }
  double seconds() const { return std::chrono::duration<double>(ended - started).count(); }
};

// Segments are at 16 kHz whatever the device rate was, so 24000 samples are 1.5 s.
double secs(const Samples& s) { return double(s.size()) / 16000.0; }

// The whole path for a device that needs both steps: one channel taken out of two, then 48 kHz
// brought down to 16 kHz. The sentence lengths would be off by a factor if either step were
// skipped.
TEST(SegmentationLoop, FindsBothSentencesOfA48kStereoDevice) {
  VadCell vad = make_vad();
  const auto wave = stereo_speech_with_noisy_right();
  ASSERT_EQ(wave.channels, 2);
  ASSERT_EQ(wave.sample_rate, 48000u);
  ::testing::internal::CaptureStdout();
  Loop loop(vad, 2, 48000, 1000);
  send_blocks(loop.chunks, wave.samples, 960);  // 480 frames per block
  loop.chunks.reset();                          // the device is gone: the queue closes
  // Drained before the join: drain returns once the loop has dropped its sender. The capture is
  // read after the join, so the loop can no longer add lines to it.
  auto segments = drain(loop.segments);
  loop.join();
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_EQ(segments.size(), 2u) << out;
  for (const auto& s : segments) {
    EXPECT_GT(secs(s), 1.5) << out;
    EXPECT_LT(secs(s), 4.0) << out;
  }
  EXPECT_NE(out.find("Resampling enabled: 48000Hz -> 16000Hz\n"), std::string::npos) << out;
  // Announcement, two segments, flush; the status line every 3 s of wall
  // clock comes only on a slow machine (a sanitizer build), so it is not counted.
  const std::regex status("Audio pipeline active\\. RMS: [0-9.]+\n");
  const auto status_lines = std::distance(std::sregex_iterator(out.begin(), out.end(), status), std::sregex_iterator());
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n') - status_lines, 4) << out;
  std::regex detected("Speech detected \\(([0-9.]+)s\\), queuing for recognition...\n");
  auto it = std::sregex_iterator(out.begin(), out.end(), detected);
  ASSERT_EQ(std::distance(it, std::sregex_iterator()), 2) << out;
  // The printed seconds must parse back to the segment's length within a few float steps, so the
  // line has to carry nearly full float precision.
  EXPECT_FLOAT_EQ(std::stof((*it)[1]), float(segments[0].size()) / 16000.0f);
  // Nothing follows the flush line, so both sentences were already closed by the detector and no
  // open one was left over.
  EXPECT_TRUE(out.ends_with("Flushing VAD buffer...\n")) << out;
  EXPECT_TRUE(loop.app->payloads("recording-state-changed").empty());
}

// Audio at a rate the resampler cannot take never reaches the detector
// unresampled: the recording ends and says why.
TEST(SegmentationLoop, ARateTheResamplerCannotTakeEndsTheRecording) {
  VadCell vad = make_vad();
  ::testing::internal::CaptureStderr();
  Loop loop(vad, 1, 0, 1000);
  // One loud block is enough: were it passed on unresampled, the detector would be fed. Closing
  // the queue afterwards lets the loop end in any case.
  loop.chunks.send(Samples(16000, 0.5f));
  loop.chunks.reset();
  auto segments = drain(loop.segments);
  loop.join();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(segments.empty());
  // Nobody else stopped this recording, so the loop itself has to clear the flag and tell the
  // page, exactly once.
  EXPECT_FALSE(loop.is_recording->load());
  EXPECT_EQ(loop.app->payloads("recording-state-changed"), std::vector<Json>{false});
  EXPECT_NE(err.find("Resampling from 0Hz is not possible: "), std::string::npos) << err;
}

// The silence limit must work both when quiet blocks keep arriving and when the device sends
// nothing, where only a bounded wait can notice that time has passed.
TEST(SegmentationLoop, SilenceStopsTheRecordingWithOrWithoutBlocks) {
  VadCell vad = make_vad();
  for (bool blocks : {true, false}) {
    SCOPED_TRACE(blocks ? "blocks of silence every 20 ms" : "no blocks at all");
    ::testing::internal::CaptureStdout();
    Loop loop(vad, 1, 16000, 1);
    std::thread feeder;
    if (blocks) {
      // 320 samples are 20 ms at 16 kHz, so the feeder runs at about the pace of a real device. It
      // stops when the loop clears the flag, or after 3 s at the latest.
      feeder = std::thread([&] {
        while (loop.is_recording->load() && Clock::now() - loop.started < 3s) {
          loop.chunks.send(Samples(320, 0.001f));
          std::this_thread::sleep_for(20ms);
        }
      });
    }
    loop.join();  // the sender stays open: only the silence rule can end it
    if (feeder.joinable()) feeder.join();
    const std::string out = ::testing::internal::GetCapturedStdout();

    // The limit is 1 s: stopping earlier would cut off a pause, and the 0.6 s above it leaves room
    // for the wait between checks and for a slow machine.
    EXPECT_GT(loop.seconds(), 1.0);
    EXPECT_LT(loop.seconds(), 1.6);
    EXPECT_FALSE(loop.is_recording->load());
    EXPECT_EQ(loop.app->payloads("recording-state-changed"), std::vector<Json>{false});
    EXPECT_TRUE(std::regex_search(out, std::regex("^1s silence detected \\(Elapsed: 1\\.[0-9]+s\\)\\. Stopping\\.\n"
                                                  "Flushing VAD buffer\\.\\.\\.\n$")))
        << out;  // no resampler at 16 kHz, nothing else said
    EXPECT_TRUE(drain(loop.segments).empty());

    const auto levels = loop.app->times("audio-level");
    if (blocks) {
      // The run lasts under 1.6 s and levels are 100 ms apart, which gives at most 16. The lower
      // bound is loose for slow machines.
      ASSERT_GE(levels.size(), 5u);
      ASSERT_LE(levels.size(), 16u);
      // The loop spaces the levels 100 ms apart by its own clock; they are
      // stamped here on arrival, which a busy sanitizer run delays by tens of
      // ms. A late level lengthens the gap before it and shortens the one after,
      // so the whole span is checked, with room for the first level's delay.
      const auto gaps = static_cast<std::int64_t>(levels.size() - 1);
      // With 11 levels there are 10 gaps, so first and last must be at least 950 ms apart.
      EXPECT_GE(levels.back() - levels.front(), gaps * 100ms - 50ms);
      EXPECT_NEAR(loop.app->payloads("audio-level")[0].get<double>(), 0.001, 1e-6);
    } else {
      EXPECT_TRUE(levels.empty());
    }
  }
}

TEST(SegmentationLoop, LevelOfNonFiniteAudioIsNull) {
  VadCell vad = make_vad();
  ::testing::internal::CaptureStdout();
  Loop loop(vad, 1, 16000, 1000);
  std::this_thread::sleep_for(150ms);  // past the first 100 ms, so the block's level is sent
  // JSON has no number for infinity, so the level of this block has to arrive as null; exactly one
  // event is expected because one block is sent.
  loop.chunks.send(Samples(512, std::numeric_limits<float>::infinity()));
  // Gives the loop time to take the block from the queue before the flag is cleared.
  std::this_thread::sleep_for(100ms);
  loop.is_recording->store(false);
  loop.join();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(loop.app->payloads("audio-level"), std::vector<Json>{nullptr});
}

// The page accepts any whole number of seconds; one the clock cannot count
// must mean "never", not "at once".
TEST(SegmentationLoop, AnAutoStopBeyondTheClockNeverFires) {
  VadCell vad = make_vad();
  // 10'000'000'000 s are 10^19 ns, more than the roughly 9.22 * 10^18 a signed 64-bit count can
  // hold. The second value is the largest the parameter can carry.
  for (std::uint64_t auto_stop : {std::uint64_t{10'000'000'000}, std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(auto_stop);
    ::testing::internal::CaptureStdout();
    Loop loop(vad, 1, 16000, auto_stop);
    loop.chunks.send(Samples(512, 0.0f));
    std::this_thread::sleep_for(300ms);  // past a few bounded waits as well
    EXPECT_TRUE(loop.is_recording->load());
    // Closing the queue is what ends this recording, so the flush line is the only output and no
    // state change is announced.
    loop.chunks.reset();
    loop.join();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Flushing VAD buffer...\n");
    EXPECT_TRUE(loop.app->payloads("recording-state-changed").empty());
  }
}

TEST(SegmentationLoop, StopWhileSpeakingFlushesTheOpenUtterance) {
  VadCell vad = make_vad();
  const auto wave = testing::read_wav_s16(fixtures() / "speech_16k.wav");
  ASSERT_EQ(wave.sample_rate, 16000u);
  ::testing::internal::CaptureStdout();
  Loop loop(vad, 1, 16000, 1000);
  send_blocks(loop.chunks, wave.samples, 512, 0, 8000 + 16000);  // 0.5 s lead, then 1 s into the first sentence
  // The flag is checked between blocks, so clearing it too early could leave part of the speech
  // unread in the queue.
  std::this_thread::sleep_for(400ms);                              // all of it reaches the detector
  const auto stopped = Clock::now();
  // The chunk sender stays open here, so the loop can't learn of the stop from a closed queue; it
  // has to wake from its wait and look at the flag.
  loop.is_recording->store(false);  // stop_recording; no further block ever comes
  auto segments = drain(loop.segments);
  loop.join();
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_LT(loop.ended - stopped, 400ms);  // the bounded wait noticed the flag
  ASSERT_EQ(segments.size(), 1u) << out;
  EXPECT_GT(secs(segments[0]), 0.8);
  // Only 1 s of the sentence was sent, so a longer segment would contain audio that was never
  // spoken into it.
  EXPECT_LT(secs(segments[0]), 1.5);
  EXPECT_TRUE(std::regex_search(out, std::regex("Flushing VAD buffer\\.\\.\\.\nFlushing segment \\([0-9.]+s\\)\\.\\.\\.\n$")))
      << out;
  EXPECT_TRUE(loop.app->payloads("recording-state-changed").empty());  // the stopper announces it
}

TEST(SegmentationLoop, ASupersededRecordingHandsTheDetectorToTheNewOne) {
  VadCell vad = make_vad();
  const auto wave = testing::read_wav_s16(fixtures() / "speech_16k.wav");
  Loop older(vad, 1, 16000, 1000);
  std::this_thread::sleep_for(200ms);  // the older recording holds the detector
  // Both loops share the detector cell and the recording flag, but each has its own superseded
  // flag and queues. That is why the older one can be ended without stopping the newer.
  Loop newer(vad, 1, 16000, 1000, older.is_recording);  // one flag for the whole program
  // These blocks wait in the newer loop's queue while the older one holds the detector. The queue
  // is closed at once, which still lets the loop work through what is in it.
  send_blocks(newer.chunks, wave.samples, 512);
  newer.chunks.reset();

  std::optional<Samples> early;
  // Timeout, not a closed queue: the newer loop is alive and waiting, it just has nothing to
  // deliver yet.
  EXPECT_EQ(newer.segments.recv_for(600ms, early), RecvStatus::Timeout);  // not fed while the older one feeds

  older.superseded->store(true);
  older.join();
  EXPECT_TRUE(older.is_recording->load());  // the flag belongs to the newer recording
  EXPECT_TRUE(older.app->payloads("recording-state-changed").empty());
  EXPECT_TRUE(drain(older.segments).empty());
  // Both sentences come out although they were sent before the handover, so no queued audio was
  // lost in the wait.
  EXPECT_EQ(drain(newer.segments).size(), 2u);
}

// --- the inference worker ---------------------------------------------------

struct Insertion {
  bool focus = false, own = false, remembered = false;
  std::optional<std::string> paste_error;
  std::vector<std::string> pasted;
  InsertionOps ops() {
    return {[this] { return focus; }, [this] { return own; }, [this] { return remembered; },
            [this](std::string text) -> Status {
              // Recorded before the error is returned, so pasted lists attempts, including those
              // that fail.
              pasted.push_back(text);
              if (paste_error) return fail(*paste_error);
              return {};
            }};
  }
};

// Cuts the 16 kHz speech file into utterances with the real loop, so the worker tests get segments
// of the shape it sees in use. 1600 samples are 100 ms.
std::vector<Samples> segments_of_speech_file(const VadCell& vad) {
  const auto wave = testing::read_wav_s16(fixtures() / "speech_16k.wav");
  Loop loop(vad, 1, 16000, 1000);
  send_blocks(loop.chunks, wave.samples, 1600);
  loop.chunks.reset();
  auto out = drain(loop.segments);
  loop.join();
  return out;
}

// The queue is filled and closed before the worker starts, so the worker runs on the calling
// thread, handles each segment and returns. Without the reset it would wait for more and the call
// would never come back.
void run_worker(const std::shared_ptr<RecordingApp>& app, const std::vector<Samples>& segments, const fs::path& data,
                const RecognizerCell& recognizer, const Shared<std::vector<std::string>>& buffer, Insertion& insertion) {
  auto [tx, rx] = make_channel<Samples>();
  for (const auto& s : segments) tx.send(s);
  tx.reset();
  run_inference_thread(app, std::move(rx), data, recognizer, buffer, insertion.ops());
}

std::vector<std::string> texts(const std::vector<Json>& payloads) {
  std::vector<std::string> out;
  for (const auto& j : payloads) out.push_back(j.get<std::string>());
  return out;
}

class InferenceWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart; a folder left from an earlier
    // process with the same id is removed first.
    data_ = fs::temp_directory_path() / ("murmel_worker_" + std::to_string(::getpid()));
    fs::remove_all(data_);
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }
  fs::path data_;
};

TEST_F(InferenceWorker, SpeechFileEndsAsPastedTextArchivesAndPlayback) {
  VadCell vad = make_vad();
  RecognizerCell recognizer = make_recognizer();
  const std::vector<Samples> segments = segments_of_speech_file(vad);
  ASSERT_EQ(segments.size(), 2u);

  auto app = std::make_shared<RecordingApp>();
  auto buffer = make_shared_cell(std::vector<std::string>{});
  Insertion insertion;
  insertion.focus = true;
  ::testing::internal::CaptureStdout();
  run_worker(app, segments, data_, recognizer, buffer, insertion);
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(insertion.pasted, (std::vector<std::string>{"Hello, world.", "Hello, world."}));
  EXPECT_TRUE(buffer->get().empty());
  const auto lines = texts(app->payloads("asr-result"));
  ASSERT_EQ(lines.size(), 2u);
  AppState state;
  // Playback gets the same data folder the worker wrote to, so the path in the result line can be
  // read back.
  state.app_data_dir = data_;
  for (std::size_t i = 0; i < 2; ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m,
                                 std::regex("Hello, world\\. \\[Emotion: [^\\]]*\\] \\[Event: [^\\]]*\\] "
                                            "\\[Duration: ([0-9]+\\.[0-9]{2})s\\] \\[Audio: (.*)\\]")))
        << lines[i];
    char expected_duration[16];
    // Divided as float and only then widened, because a division in double could round differently
    // at the second decimal. 40000 samples print as 2.50.
    std::snprintf(expected_duration, sizeof expected_duration, "%.2f", double(float(segments[i].size()) / 16000.0f));
    EXPECT_EQ(m[1].str(), expected_duration);
    const std::string path = m[2];
    EXPECT_EQ(fs::path(path).parent_path(), data_ / "recordings");
    // The console line ends with the same text as the event, so both must be built from one
    // string.
    EXPECT_NE(out.find("ms): " + lines[i] + "\n"), std::string::npos) << out;

    // The archive holds the normalised audio, not the raw segment. The copy is normalised in place
    // and encoded, and playback has to return exactly those bytes.
    Samples normalised = segments[i];
    normalize_segment(normalised);
    auto wave = prepare_audio_for_playback(state, app, path);
    ASSERT_TRUE(wave.has_value()) << wave.error();
    EXPECT_EQ(*wave, encode_wave(normalised));
  }
  EXPECT_TRUE(out.starts_with("Inference thread started.\nInference: Processing ")) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Inference: Input RMS \\(Normalized\\): 0\\.[0-9]{4}\n"))) << out;
  EXPECT_TRUE(out.ends_with("Inference thread stopped.\n")) << out;
  const auto logs = texts(app->payloads("debug-log"));
  EXPECT_EQ(logs[0], "Inference: Focus check: true (Overlay: false, Should Paste: true)");
  EXPECT_EQ(logs[1], "Inference: Pasting: 'Hello, world.'");
}

TEST_F(InferenceWorker, PasteRuleBufferAndFailure) {
  VadCell vad = make_vad();
  RecognizerCell recognizer = make_recognizer();
  // One utterance serves all the cases; at(0) throws if the detector found none, instead of
  // reading past the end.
  const std::vector<Samples> one = {segments_of_speech_file(vad).at(0)};
  const std::string T = "Hello, world.";
  struct Case {
    const char* name;
    bool focus, own, remembered;
    std::optional<std::string> paste_error;
    std::vector<std::string> buffered_before;
    std::vector<std::string> pasted, buffered_after;
    std::vector<std::string> logs;
  };
  // The rows together give the rule: paste if an input has the focus, or if the own window is in
  // front and another one is remembered. Otherwise the text joins the buffer. A paste takes the
  // buffered texts first, in order, so A and B before the new text give "ABHello, world.", and it
  // empties the buffer even when it fails.
  const Case cases[] = {
      {"focused input: joined with the buffer, no separator", true, false, false, std::nullopt, {"A", "B"},
       {"AB" + T}, {},
       {"Inference: Focus check: true (Overlay: false, Should Paste: true)", "Inference: Pasting: 'AB" + T + "'"}},
      {"own window in front, nothing remembered: buffered", false, true, false, std::nullopt, {"A"}, {}, {"A", T},
       {"Inference: Focus check: false (Overlay: true, Should Paste: false)", "Inference: Text buffered. Size: 2"}},
      {"own window in front, a window remembered: pasted", false, true, true, std::nullopt, {}, {T}, {},
       {"Inference: Focus check: false (Overlay: true, Should Paste: true)", "Inference: Pasting: '" + T + "'"}},
      {"remembered window alone is not enough", false, false, true, std::nullopt, {}, {}, {T},
       {"Inference: Focus check: false (Overlay: false, Should Paste: false)", "Inference: Text buffered. Size: 1"}},
      {"failed paste loses the text; archive and result still follow", true, false, false, "clipboard busy", {"A"},
       {"A" + T}, {},
       {"Inference: Focus check: true (Overlay: false, Should Paste: true)", "Inference: Pasting: 'A" + T + "'",
        "Inference: Paste failed: clipboard busy"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = std::make_shared<RecordingApp>();
    auto buffer = make_shared_cell(c.buffered_before);
    // Filled by position, so the order of the fields in Insertion matters here; the last one is
    // the still empty list of pastes.
    Insertion insertion{c.focus, c.own, c.remembered, c.paste_error, {}};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run_worker(app, one, data_, recognizer, buffer, insertion);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(insertion.pasted, c.pasted);
    EXPECT_EQ(buffer->get(), c.buffered_after);
    EXPECT_EQ(texts(app->payloads("debug-log")), c.logs);
    ASSERT_EQ(app->payloads("asr-result").size(), 1u);
    // The console mentions the buffer just when text stays in it, which is why the expected buffer
    // content decides this check.
    EXPECT_EQ(out.find("Text buffered. Buffer size: ") != std::string::npos, !c.buffered_after.empty()) << out;
    EXPECT_EQ(err, c.paste_error ? "Paste failed: " + *c.paste_error + "\n" : "");
  }
}

TEST_F(InferenceWorker, UnwritableRecordingsFolderLeavesTheAudioEmpty) {
  VadCell vad = make_vad();
  RecognizerCell recognizer = make_recognizer();
  const std::vector<Samples> one = {segments_of_speech_file(vad).at(0)};
  // A plain file takes the folder's name, so the folder can't be created. The stream is a
  // temporary and closes at the end of this statement, before the worker runs.
  std::ofstream(data_ / "recordings") << "a file, not a folder";
  auto app = std::make_shared<RecordingApp>();
  auto buffer = make_shared_cell(std::vector<std::string>{});
  Insertion insertion;
  ::testing::internal::CaptureStdout();
  run_worker(app, one, data_, recognizer, buffer, insertion);
  ::testing::internal::GetCapturedStdout();
  const auto lines = texts(app->payloads("asr-result"));
  ASSERT_EQ(lines.size(), 1u);
  // Failing to archive costs only the path: the result line is still sent, with nothing after
  // "Audio: ".
  EXPECT_TRUE(lines[0].ends_with("s] [Audio: ]")) << lines[0];
}

}  // namespace
}  // namespace murmel
