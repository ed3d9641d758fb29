// Capture on PulseAudio (also PipeWire's PulseAudio server) through a
// pa_threaded_mainloop. A host is one connection; its event loop thread runs
// the stream callbacks. Every call from outside that thread holds the loop
// lock and waits for the server with a time limit.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "lib/guard.h"
#include "platform/audio_capture.h"

namespace murmel::platform {

namespace {

constexpr const char* HOST_NAME = "PulseAudio";
// Five seconds for each wait, not for a whole call: default_input_device makes two requests in a
// row and can take twice that.
constexpr pa_usec_t SERVER_TIME_LIMIT_US = 5'000'000;
// What a capture device delivers per callback unless asked otherwise: 10 ms,
// the usual period of a shared-mode device.
constexpr pa_usec_t DEFAULT_BUFFER_US = 10'000;

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Wakes whoever sleeps in AudioConnection::wait. The 0 lets the calling callback go straight on
// without waiting for the woken side.
void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

}  // namespace

// Owns one event loop and the context on it. Devices and streams share it through shared_ptr, so
// it lasts until the last of them is gone, even if the host goes first.
struct AudioConnection {
  AudioConnection() = default;
  AudioConnection(const AudioConnection&) = delete;
  AudioConnection& operator=(const AudioConnection&) = delete;
  // Copes with a half-built connection, because connect drops one at whichever step fails. The
  // context goes first, under the lock. The loop follows with the lock released, because
  // pa_threaded_mainloop_stop joins the loop thread, which needs that lock to finish.
  ~AudioConnection() {
    if (context) {
      {
        LoopLock lock(loop);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
      }
    }
    if (loop) {
      if (started) pa_threaded_mainloop_stop(loop);
      pa_threaded_mainloop_free(loop);
    }
  }

  // REQUIRES: the loop lock is held. Waits until done() or the time limit;
  // answers done().
  template <class Done>
  bool wait(Done done) {
    struct Timer {
      pa_threaded_mainloop* loop;
      bool expired = false;
    } timer{loop};
    auto on_timer = [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
      auto* t = static_cast<Timer*>(data);
      t->expired = true;
      signal_loop(t->loop);
    };
    // Expiry sets a flag and signals, so the sleeper below wakes even when the server stays
    // silent. done() is asked again after each wake-up, since one signal reaches all waiters on
    // this loop.
    pa_time_event* event = pa_context_rttime_new(context, pa_rtclock_now() + SERVER_TIME_LIMIT_US, on_timer, &timer);
    while (!done() && !timer.expired) pa_threaded_mainloop_wait(loop);
    // Freed before returning, because the event points at timer in this stack frame.
    if (event) pa_threaded_mainloop_get_api(loop)->time_free(event);
    // Asks once more instead of looking at expired: an answer that arrives together with the timer
    // still counts.
    return done();
  }

  // REQUIRES: the loop lock is held.
  std::string error_text(std::string_view what) const {
    return std::string(what) + ": " + pa_strerror(pa_context_errno(context));
  }

  // REQUIRES: the loop lock is held. Runs one request to its end; its
  // callbacks have run when this returns true.
  Status run(pa_operation* op, std::string_view what) {
    if (!op) return fail(error_text(what));
    pa_operation_set_state_callback(
        op, [](pa_operation*, void* data) { signal_loop(static_cast<pa_threaded_mainloop*>(data)); }, loop);
    // A lost connection ends the wait as well, so it is reported at once and not after the time
    // limit.
    const bool finished = wait([&] {
      return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
             !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    });
    const pa_operation_state_t state = pa_operation_get_state(op);
    // Callers pass pointers to their own locals as callback data. Cancelling a request that is
    // still running keeps a late answer from writing to them after this returns.
    if (state == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (state == PA_OPERATION_DONE) return {};
    if (!finished) return fail(std::string(what) + ": the sound server did not answer in time");
    return fail(error_text(what));
  }

  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // True once the loop thread runs; connect can fail before that, and the destructor then has no
  // thread to stop.
  bool started = false;
};

// A copy of what the server said of one source, with no pointer into its reply. It is a snapshot:
// default_input_config asks again rather than use spec.
struct DeviceEntry {
  std::string source;  // the server's name of the source, unique
  std::optional<std::string> description;
  pa_sample_spec spec{};
  pa_channel_map map{};
  bool monitor = false;
};

namespace {

// Builds the connection step by step and returns once the server has accepted it. An early return
// drops c, whose destructor undoes the steps taken so far; c is declared before lock, so the lock
// is released before that destructor runs.
Result<std::shared_ptr<AudioConnection>> connect() {
  auto c = std::make_shared<AudioConnection>();
  c->loop = pa_threaded_mainloop_new();
  if (!c->loop) return fail("PulseAudio: the event loop could not be created");
  c->context = pa_context_new(pa_threaded_mainloop_get_api(c->loop), "Murmel");
  if (!c->context) return fail("PulseAudio: the connection could not be created");
  pa_context_set_state_callback(
      c->context, [](pa_context*, void* data) { signal_loop(static_cast<pa_threaded_mainloop*>(data)); },
      c->loop);
  // An application must not start a sound server of its own.
  if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return fail(std::string("connection to the PulseAudio server failed: ") +
                pa_strerror(pa_context_errno(c->context)));
  // The loop starts only after the callback is set and the connect request made, so up to here no
  // loop thread touches the context and no lock is needed.
  if (pa_threaded_mainloop_start(c->loop) < 0) return fail("PulseAudio: the event loop could not be started");
  c->started = true;
  LoopLock lock(c->loop);
  const bool settled = c->wait([&] {
    const pa_context_state_t s = pa_context_get_state(c->context);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (!settled) return fail("connection to the PulseAudio server failed: the server did not answer in time");
  if (pa_context_get_state(c->context) != PA_CONTEXT_READY)
    return fail(c->error_text("connection to the PulseAudio server failed"));
  return c;
}

DeviceEntry entry_of(const pa_source_info& info) {
  DeviceEntry e;
  e.source = info.name ? info.name : "";
  if (info.description && *info.description) e.description = info.description;
  e.spec = info.sample_spec;
  e.map = info.channel_map;
  e.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  return e;
}

struct SourceQuery {
  std::vector<DeviceEntry> found;
  bool failed = false;
};

// Called once per source with eol 0, then once more without a source: eol above 0 ends the list,
// below 0 reports an error. info is valid only during the call, so entry_of copies it.
void collect_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* q = static_cast<SourceQuery*>(data);
  if (eol < 0) q->failed = true;
  if (eol == 0 && info) q->found.push_back(entry_of(*info));
}

// REQUIRES: the loop lock is held.
Result<DeviceEntry> query_source(AudioConnection& c, const std::string& source) {
  SourceQuery q;
  const std::string what = "the input device " + source + " cannot be read";
  if (auto done = c.run(pa_context_get_source_info_by_name(c.context, source.c_str(), collect_source, &q), what);
      !done)
    return fail(done.error());
  if (q.failed || q.found.empty()) return fail(c.error_text(what));
  return std::move(q.found.front());
}

// PulseAudio has no unsigned 16-bit samples and converts every format in the
// server, so no device is refused for its format: anything but 16-bit signed
// is delivered as float.
SampleFormat delivered_format(const pa_sample_spec& spec) {
  // Byte order does not matter here because build_input_stream asks for native order: a big-endian
  // 16-bit device is I16 all the same, while an 8-bit or 24-bit one becomes F32.
  return spec.format == PA_SAMPLE_S16LE || spec.format == PA_SAMPLE_S16BE ? SampleFormat::I16 : SampleFormat::F32;
}

}  // namespace

// --- devices ---------------------------------------------------------------

AudioDevice::AudioDevice(std::shared_ptr<AudioConnection> connection, std::shared_ptr<const DeviceEntry> entry)
    : connection_(std::move(connection)), entry_(std::move(entry)) {}

Result<std::string> AudioDevice::name() const {
  if (!entry_->description) return fail("the input device has no name");
  return *entry_->description;
}

Result<InputConfig> AudioDevice::default_input_config() const {
  LoopLock lock(connection_->loop);
  // Asks the server again by the stored source name, since rate and format can have changed since
  // the device was listed. Fails when the source is gone.
  auto fresh = query_source(*connection_, entry_->source);
  if (!fresh) return fail(fresh.error());
  if (!pa_sample_spec_valid(&fresh->spec))
    return fail("the input device " + entry_->source + " has no valid sample format");
  InputConfig config;
  config.channels = fresh->spec.channels;
  config.sample_rate = fresh->spec.rate;
  config.sample_format = delivered_format(fresh->spec);
  return config;  // the buffer size is negotiated per stream
}

// --- streams ---------------------------------------------------------------

struct AudioStream::State {
  // Keeps the loop and context alive for the stream. As a member it is released after the body of
  // ~State, when the stream and the lock are gone.
  std::shared_ptr<AudioConnection> connection;
  pa_stream* stream = nullptr;
  InputDataCallback on_data;
  StreamErrorCallback on_error;
  std::vector<std::uint16_t> unsigned_scratch;
  bool live = false;      // built: failures from here on go to on_error
  bool reported = false;  // one error report per stream

  // Called from on_read and on_state. It stays quiet while the stream is being built, because
  // build_input_stream returns that failure itself. reported keeps a read failure followed by a
  // stream failure from giving two reports.
  void report(const std::string& text) {
    if (!live || reported) return;
    reported = true;
    guarded("capture error callback failed", [&] {
      if (on_error) on_error(text);
    });
  }

  // Nothing may leave a callback of the sound library.
  void deliver(const void* data, std::size_t bytes) {
    guarded("capture data callback failed", [&] {
      std::visit(
          [&](auto& callback) {
            using Callback = std::decay_t<decltype(callback)>;
            if (!callback) return;
            if constexpr (std::is_same_v<Callback, std::function<void(std::span<const float>)>>) {
              callback(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
            } else if constexpr (std::is_same_v<Callback, std::function<void(std::span<const std::int16_t>)>>) {
              callback(std::span<const std::int16_t>(static_cast<const std::int16_t*>(data), bytes / 2));
            } else {
              // Unsigned samples are the signed ones moved up by half the range.
              const auto* in = static_cast<const std::int16_t*>(data);
              // For example -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535. The sum is
              // made in int and does not overflow.
              unsigned_scratch.resize(bytes / 2);
              for (std::size_t i = 0; i < unsigned_scratch.size(); ++i)
                unsigned_scratch[i] = static_cast<std::uint16_t>(in[i] + 32768);
              callback(std::span<const std::uint16_t>(unsigned_scratch));
            }
          },
          on_data);
    });
  }

  // Empties the stream's queue, one fragment per turn, on the loop thread with the lock held. A
  // slow on_data therefore holds up the other events of this connection.
  static void on_read(pa_stream* s, std::size_t, void* data) {
    auto* st = static_cast<State*>(data);
    for (;;) {
      const void* samples = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &samples, &bytes) < 0) {
        st->report(st->connection->error_text("reading the capture stream failed"));
        return;
      }
      // Nothing is queued. This must return before pa_stream_drop, which may only follow a peek
      // that found data or a hole.
      if (bytes == 0) return;
      if (samples) st->deliver(samples, bytes);  // a hole (no data) is skipped
      // Removes the fragment just peeked, holes included; without it the next peek would give the
      // same one again. samples is invalid from here on.
      pa_stream_drop(s);
    }
  }

  // Serves two sides: build_input_stream, which sleeps until the state settles, and on_error for a
  // stream already live.
  static void on_state(pa_stream* s, void* data) {
    auto* st = static_cast<State*>(data);
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
      st->report(st->connection->error_text("the capture stream ended"));
    signal_loop(st->connection->loop);
  }

  // The callbacks are removed first because they hold a raw pointer to this State; the lock keeps
  // the loop thread from being inside one of them meanwhile. Without a stream there is nothing to
  // undo.
  ~State() {
    if (!stream) return;
    LoopLock lock(connection->loop);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY || pa_stream_get_state(stream) == PA_STREAM_CREATING)
      pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
};

AudioStream::AudioStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
AudioStream::AudioStream(AudioStream&&) noexcept = default;
AudioStream& AudioStream::operator=(AudioStream&&) noexcept = default;
AudioStream::~AudioStream() = default;

// Uncorks the stream, which build_input_stream connected corked. The request can finish and still
// be refused by the server, so both the operation and outcome are checked.
Status AudioStream::play() {
  AudioConnection& c = *state_->connection;
  LoopLock lock(c.loop);
  if (pa_stream_get_state(state_->stream) != PA_STREAM_READY)
    return fail(c.error_text("the capture stream cannot be started"));
  struct Outcome {
    bool success = false;
  } outcome;
  auto on_done = [](pa_stream*, int success, void* data) { static_cast<Outcome*>(data)->success = success != 0; };
  if (auto done = c.run(pa_stream_cork(state_->stream, 0, on_done, &outcome), "the capture stream cannot be started");
      !done)
    return done;
  if (!outcome.success) return fail(c.error_text("the capture stream cannot be started"));
  return {};
}

// --- host ------------------------------------------------------------------

AudioHost::AudioHost(Result<std::shared_ptr<AudioConnection>> connection) : connection_(std::move(connection)) {}

// Connects right away and can block up to the time limit. A failed connection still gives a host
// that keeps the error: input_devices and build_input_stream return it, default_input_device gives
// no device.
AudioHost default_audio_host() { return AudioHost(connect()); }

std::string AudioHost::name() const { return HOST_NAME; }

Result<std::vector<AudioDevice>> AudioHost::input_devices() {
  if (!connection_) return fail(connection_.error());
  AudioConnection& c = **connection_;
  SourceQuery q;
  {
    LoopLock lock(c.loop);
    if (auto done = c.run(pa_context_get_source_info_list(c.context, collect_source, &q),
                          "the input devices cannot be listed");
        !done)
      return fail(done.error());
    if (q.failed) return fail(c.error_text("the input devices cannot be listed"));
  }
  std::vector<AudioDevice> devices;
  for (auto& e : q.found)
    if (!e.monitor) devices.push_back(AudioDevice(*connection_, std::make_shared<const DeviceEntry>(std::move(e))));
  return devices;
}

std::optional<AudioDevice> AudioHost::default_input_device() {
  if (!connection_) return std::nullopt;
  AudioConnection& c = **connection_;
  LoopLock lock(c.loop);
  struct Server {
    std::string default_source;
  } server;
  auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
    if (info && info->default_source_name) static_cast<Server*>(data)->default_source = info->default_source_name;
  };
  if (!c.run(pa_context_get_server_info(c.context, on_info, &server), "server information") ||
      server.default_source.empty())
    return std::nullopt;
  auto entry = query_source(c, server.default_source);
  // With no microphone the server falls back to a monitor; that is no input device.
  if (!entry || entry->monitor) return std::nullopt;
  return AudioDevice(*connection_, std::make_shared<const DeviceEntry>(std::move(*entry)));
}

// Returns once the server has accepted or refused the stream, or the time limit has passed. state
// is declared before lock, so on a failed return the lock goes first and ~State then takes it
// again by itself.
Result<AudioStream> AudioHost::build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                  InputDataCallback on_data, StreamErrorCallback on_error) {
  if (!connection_) return fail(connection_.error());
  AudioConnection& c = **connection_;
  const DeviceEntry& entry = *device.entry_;

  pa_sample_spec spec{};
  // The unsigned callback gets signed samples from the server too; deliver converts them.
  spec.format = std::holds_alternative<std::function<void(std::span<const float>)>>(on_data) ? PA_SAMPLE_FLOAT32NE
                                                                                          : PA_SAMPLE_S16NE;
  spec.rate = config.sample_rate;
  spec.channels = static_cast<std::uint8_t>(config.channels);
  // The count is tested as given, not as narrowed: 257 channels would become 1 in 8 bits and pass
  // the second test.
  if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
    return fail("the stream configuration is not supported: " + std::to_string(config.channels) + " channels, " +
                std::to_string(config.sample_rate) + " Hz");
  pa_channel_map map = entry.map;
  if (map.channels != spec.channels && !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT))
    return fail("the stream configuration is not supported: no channel map");

  auto state = std::make_unique<AudioStream::State>();
  state->connection = *connection_;
  state->on_data = std::move(on_data);
  state->on_error = std::move(on_error);

  LoopLock lock(c.loop);
  state->stream = pa_stream_new(c.context, "Dictation", &spec, &map);
  if (!state->stream) return fail(c.error_text("the capture stream cannot be built"));
  pa_stream_set_state_callback(state->stream, AudioStream::State::on_state, state.get());
  pa_stream_set_read_callback(state->stream, AudioStream::State::on_read, state.get());

  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // every field: the server's choice
  // Bytes for 10 ms: 48000 Hz mono float gives 480 frames of 4 bytes, so 1920.
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(DEFAULT_BUFFER_US, &spec));
  // The chosen device and no other: when it goes away the stream fails.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(state->stream, entry.source.c_str(), &attr, flags) < 0)
    return fail(c.error_text("the capture stream cannot be built"));
  pa_stream* s = state->stream;
  const bool settled = c.wait([s] {
    const pa_stream_state_t st = pa_stream_get_state(s);
    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
  });
  if (!settled) return fail("the capture stream cannot be built: the sound server did not answer in time");
  if (pa_stream_get_state(s) != PA_STREAM_READY) return fail(c.error_text("the capture stream cannot be built"));
  // Set while the lock is still held, so no state change can slip in between the check above and
  // this line; later failures reach on_error.
  state->live = true;
  return AudioStream(std::move(state));
}

}  // namespace murmel::platform
