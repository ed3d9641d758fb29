/*
 * Wraps the speech toolkit's C interface in owning handles and plain result types.
 * create_recognizer and create_vad check the settings and model files, fill a config record and
 * turn the raw pointer into a handle, whose destructor gives it back to the toolkit. transcribe
 * runs one utterance through a temporary stream; the detector is driven by feeding samples with
 * accept_waveform, then reading front_segment and calling pop_segment while is_vad_empty is false.
 * Creation and decoding run inside toolkit_call, so exceptions there come back as error texts.
 * Results are copied out of the toolkit's records before those are freed.
 */
#include "speech/recognizer.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "lib/console.h"
#include "lib/owned.h"
#include "pipeline/segmentation.h"
#include "platform/files.h"
#include "platform/foreign_call.h"
#include "speech/model_checks.h"
#include "speech/recognizer_records.h"
#include "speech/sherpa_api.h"

namespace murmel {
namespace {

constexpr const char* DEFAULT_PROVIDER = "cpu";

// A handle exists only once the toolkit has loaded.
const sherpa::Api& api() { return *sherpa::toolkit(); }

// Takes a null pointer as an empty text, and copies, so the result outlives the toolkit's record.
std::string copy_text(const char* text) { return text ? utf8_lossy(text) : std::string(); }

// Counts above the toolkit's 32-bit range are a programming error: stop
// rather than hand over a truncated count.
std::int32_t checked_count(std::size_t n, const char* what) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    print_error_line(std::string(what) + ": " + std::to_string(n) + " samples exceed the toolkit's limit");
    std::abort();
  }
  return static_cast<std::int32_t>(n);
}

std::size_t checked_length(std::int32_t n, const char* what) {
  // A negative count cast to size_t would become a huge length and send the copying far outside
  // the record.
  if (n < 0) {
    print_error_line(std::string(what) + ": the toolkit gave a negative count " + std::to_string(n));
    std::abort();
  }
  return static_cast<std::size_t>(n);
}

// Runs `call` so that an exception of the toolkit's runtime ends it with a
// text; `call` must hold nothing that needs a destructor.
template <class Call>
std::optional<platform::ForeignException> toolkit_call(Call& call) {
  // The lambda captures nothing, so it can pass as a plain function pointer; the callable itself
  // travels through context.
  return platform::call_catching_foreign([](void* context) { (*static_cast<Call*>(context))(); }, &call);
}

// "{failed}: {what}", or `failed` alone when the exception has no text.
std::string failure_text(const std::string& failed, const platform::ForeignException& exception) {
  return exception.what.empty() ? failed : failed + ": " + utf8_lossy(exception.what);
}

Status refuse_nul(const std::string& text, const char* field) {
  // The toolkit gets c_str() pointers, which end at the first NUL, so it would work with a shorter
  // text than the one held in the settings.
  if (text.find('\0') != std::string::npos)
    return fail(std::string("The ") + field + " setting holds a NUL character");
  return {};
}

}  // namespace

RecognitionResult read_recognition_result(const sherpa::OfflineRecognizerResult& record) {
  RecognitionResult out;
  out.lang = copy_text(record.lang);
  out.text = copy_text(record.text);
  out.emotion = copy_text(record.emotion);
  out.event = copy_text(record.event);
  out.json = copy_text(record.json);
  const std::size_t count = checked_length(record.count, "recognition result");
  // count applies to both arrays, and either may be null, which leaves that list empty rather than
  // failing.
  if (record.timestamps) out.timestamps.assign(record.timestamps, record.timestamps + count);
  if (record.tokens) {
    // tokens is one block of count NUL-terminated texts laid end to end: "ab\0c\0" with count 2
    // gives "ab", then next moves on 3 bytes and gives "c".
    const char* next = record.tokens;
    out.tokens.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t length = std::strlen(next);
      out.tokens.push_back(utf8_lossy(std::string_view(next, length)));
      next += length + 1;
    }
  }
  return out;
}

VoiceSegment read_speech_segment(const sherpa::SpeechSegment& segment) {
  VoiceSegment out;
  out.start = segment.start;
  const std::size_t n = checked_length(segment.n, "speech segment");
  if (n > 0) out.samples.assign(segment.samples, segment.samples + n);
  return out;
}

RecognizerSettings default_recognizer_settings() { return RecognizerSettings{}; }

// The source is left with null, which its destructor skips, so the two handles don't destroy the
// same toolkit object.
RecognizerHandle::RecognizerHandle(RecognizerHandle&& other) noexcept
    : raw_(std::exchange(other.raw_, nullptr)) {}

RecognizerHandle& RecognizerHandle::operator=(RecognizerHandle&& other) noexcept {
  // Without this test a self-move would destroy the recogniser and then keep the dead pointer.
  if (this != &other) {
    if (raw_) api().destroy_offline_recognizer(raw_);
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

RecognizerHandle::~RecognizerHandle() {
  if (raw_) api().destroy_offline_recognizer(raw_);
}

VadHandle::VadHandle(VadHandle&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}

VadHandle& VadHandle::operator=(VadHandle&& other) noexcept {
  if (this != &other) {
    if (raw_) api().destroy_voice_activity_detector(raw_);
    raw_ = std::exchange(other.raw_, nullptr);
  }
  return *this;
}

VadHandle::~VadHandle() {
  if (raw_) api().destroy_voice_activity_detector(raw_);
}

Result<RecognizerHandle> create_recognizer(RecognizerSettings settings) {
  const std::string provider = settings.provider.value_or(DEFAULT_PROVIDER);
  // Lists the four texts that go to the toolkit as C strings below; a new setting passed through
  // c_str() belongs here too.
  for (auto [text, field] : {std::pair{&provider, "provider"}, {&settings.model, "model"},
                             {&settings.language, "language"}, {&settings.tokens, "tokens"}}) {
    if (auto ok = refuse_nul(*text, field); !ok) return fail(ok.error());
  }
  // The toolkit exits the process on a model it can't use; find out first.
  if (!metadata_readable(settings.tokens)) return fail("Token table not found: " + settings.tokens);
  if (auto ok = check_sense_voice_model(settings.model, settings.tokens, settings.language); !ok)
    return fail(ok.error());

  const auto& loaded = sherpa::toolkit();
  if (!loaded) return fail(loaded.error());

  // The braces initialise every field, so those not set below don't reach the toolkit as leftover
  // memory.
  sherpa::OfflineRecognizerConfig config{};
  config.feat_config.sample_rate = static_cast<std::int32_t>(TARGET_SAMPLE_RATE);
  config.feat_config.feature_dim = FEATURE_DIM;
  // The config only borrows its texts; settings and provider live until this function returns,
  // which covers the create call.
  config.model_config.tokens = settings.tokens.c_str();
  config.model_config.num_threads = settings.num_threads.value_or(1);
  config.model_config.debug = settings.debug ? 1 : 0;
  config.model_config.provider = provider.c_str();
  config.model_config.sense_voice.model = settings.model.c_str();
  config.model_config.sense_voice.language = settings.language.c_str();
  config.model_config.sense_voice.use_itn = settings.use_itn ? 1 : 0;

  // The runtime under the toolkit throws on a model it can't load.
  const sherpa::Recognizer* raw = nullptr;
  auto create = [&] { raw = loaded->create_offline_recognizer(&config); };
  if (auto thrown = toolkit_call(create)) return fail(failure_text("Failed to create recognizer", *thrown));
  // The toolkit can also refuse without an exception, by giving null.
  if (!raw) return fail("Failed to create recognizer");
  return RecognizerHandle(raw);
}

Result<RecognitionResult> transcribe(const RecognizerHandle& recognizer, std::uint32_t sample_rate,
                                     std::span<const float> samples) {
  const auto& toolkit = api();
  const std::int32_t count = checked_count(samples.size(), "transcribe");
  // Declared outside the callable, so that an exception part-way leaves the pointers made so far
  // here, to be freed below.
  const sherpa::Stream* raw_stream = nullptr;
  const sherpa::OfflineRecognizerResult* raw_result = nullptr;
  auto decode = [&] {
    raw_stream = toolkit.create_offline_stream(recognizer.raw_);
    if (!raw_stream) return;
    toolkit.accept_waveform_offline(raw_stream, static_cast<std::int32_t>(sample_rate), samples.data(), count);
    toolkit.decode_offline_stream(recognizer.raw_, raw_stream);
    raw_result = toolkit.get_offline_stream_result(raw_stream);
  };
  const auto thrown = toolkit_call(decode);
  // Both pointers are owned before thrown is looked at, so the error returns free them too. They
  // are released in reverse order, the result before the stream it came from.
  auto stream = own(raw_stream, toolkit.destroy_offline_stream);
  auto record = own(raw_result, toolkit.destroy_offline_recognizer_result);
  // A token the table lacks, for one: a failed utterance rather than a dead thread.
  if (thrown) {
    if (thrown->what.empty()) return fail("transcribe: the toolkit failed");
    return fail(failure_text("transcribe", *thrown));
  }
  if (!stream) return fail("transcribe: the toolkit gave no stream");
  if (!record) return fail("transcribe: the toolkit gave no result");
  return read_recognition_result(*record);
}

Result<VadHandle> create_vad(VadSettings settings, float buffer_size_in_seconds) {
  const std::string provider = settings.provider.value_or(DEFAULT_PROVIDER);
  if (auto ok = refuse_nul(settings.model, "model"); !ok) return fail(ok.error());
  if (auto ok = refuse_nul(provider, "provider"); !ok) return fail(ok.error());
  // A missing file is the toolkit's to report; a wrong model would end the process.
  if (metadata_readable(settings.model))
    if (auto ok = check_silero_vad_model(settings.model); !ok) return fail(ok.error());

  const auto& loaded = sherpa::toolkit();
  if (!loaded) return fail(loaded.error());

  sherpa::VadModelConfig config{};
  config.silero_vad.model = settings.model.c_str();
  config.silero_vad.threshold = settings.threshold;
  config.silero_vad.min_silence_duration = settings.min_silence_duration;
  config.silero_vad.min_speech_duration = settings.min_speech_duration;
  config.silero_vad.window_size = settings.window_size;
  config.silero_vad.max_speech_duration = settings.max_speech_duration;
  config.sample_rate = settings.sample_rate;
  config.num_threads = settings.num_threads.value_or(1);
  config.provider = provider.c_str();
  config.debug = settings.debug ? 1 : 0;

  const std::string failed = "Failed to create voice activity detector from " + settings.model;
  sherpa::Vad* raw = nullptr;
  auto create = [&] { raw = loaded->create_voice_activity_detector(&config, buffer_size_in_seconds); };
  if (auto thrown = toolkit_call(create)) return fail(failure_text(failed, *thrown));
  if (!raw) return fail(failed);
  return VadHandle(raw);
}

// The handle must not have been moved from: raw_ goes to the toolkit unchecked, here and in the
// calls below.
void accept_waveform(VadHandle& vad, std::vector<float> samples) {
  const std::int32_t count = checked_count(samples.size(), "accept_waveform");
  api().vad_accept_waveform(vad.raw_, samples.data(), count);
}

bool is_speech_detected(VadHandle& vad) { return api().vad_detected(vad.raw_) == 1; }

bool is_vad_empty(VadHandle& vad) { return api().vad_empty(vad.raw_) == 1; }

// Copies the oldest segment and leaves it queued; without pop_segment the next call gives the same
// one. A null from the toolkit comes back as an empty segment.
VoiceSegment front_segment(VadHandle& vad) {
  auto segment = own(api().vad_front(vad.raw_), api().destroy_speech_segment);
  if (!segment) return {};
  return read_speech_segment(*segment);
}

void pop_segment(VadHandle& vad) { api().vad_pop(vad.raw_); }

}  // namespace murmel
