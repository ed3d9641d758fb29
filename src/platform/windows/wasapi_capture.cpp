// Capture through WASAPI in shared mode: IMMDeviceEnumerator lists the active
// capture endpoints with their friendly names; a stream is an IAudioClient on
// the device's mix format, driven by its buffer event on a capture thread of
// our own that hands each packet of IAudioCaptureClient to the data callback.
// COM runs in the multi-threaded apartment, so the objects may be used from
// the thread that made them and from the capture thread alike.
#include <windows.h>
// The friendly-name property key is defined here: no mingw library has it.
#include <initguid.h>
#include <audioclient.h>
#include <functiondiscoverykeys_devpkey.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "lib/guard.h"
#include "platform/audio_capture.h"
#include "platform/threads.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform {

namespace {

constexpr const char* HOST_NAME = "Wasapi";

// Owns one COM interface pointer.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  // Passes the reference on without changing its count; the source becomes null, so it is released
  // only once.
  Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Com() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For calls that return an interface through a pointer argument. What was held is released
  // first, and the reference the call hands back is then owned here.
  T** out() {
    reset();
    return &p_;
  }
  void** out_void() { return reinterpret_cast<void**>(out()); }

 private:
  T* p_ = nullptr;
};

// Frees the block that GetMixFormat allocates. CoTaskMemFree accepts null, so a failed call needs
// no case of its own.
struct MixFormat {
  WAVEFORMATEX* format = nullptr;
  MixFormat() = default;
  MixFormat(const MixFormat&) = delete;
  MixFormat& operator=(const MixFormat&) = delete;
  ~MixFormat() { CoTaskMemFree(format); }
};

// Keeps the code in the text even when the system has no message for it, as in "the input device
// is gone: WASAPI error (0x88890004)".
std::string hresult_text(const char* what, HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(hr));
  std::string message = win32::system_message(static_cast<DWORD>(hr));
  return std::string(what) + ": " + (message.empty() ? std::string("WASAPI error") : message) + " (" + hex + ")";
}

// The calling thread joins the multi-threaded apartment (once per thread; a
// thread already in another apartment keeps it).
void enter_com() {
  // The initialiser runs once in each thread, on its first call. Methods that use COM call this
  // first because they may be entered on a thread that has not joined yet.
  thread_local const HRESULT entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  (void)entered;
}

// The extensible sub-formats of the PCM and float tags: {tag}-0000-0010-8000-00AA00389B71.
constexpr GUID sub_format(unsigned short tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Accepts 32-bit float and 16-bit PCM, whether named by the plain tag or by the extensible
// sub-format. Everything else, such as 24-bit PCM, becomes Other, which build_input_stream
// refuses.
SampleFormat format_of(const WAVEFORMATEX& f) {
  GUID sub{};
  // The extensible part is 22 bytes long: 2 for the sample union, 4 for the channel mask and 16
  // for the GUID. With a smaller cbSize the cast would read past the structure; sub then stays
  // zero and matches neither format.
  if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22)
    sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat;
  const bool is_float = f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT || sub == sub_format(WAVE_FORMAT_IEEE_FLOAT);
  const bool is_pcm = f.wFormatTag == WAVE_FORMAT_PCM || sub == sub_format(WAVE_FORMAT_PCM);
  if (is_float && f.wBitsPerSample == 32) return SampleFormat::F32;
  if (is_pcm && f.wBitsPerSample == 16) return SampleFormat::I16;
  return SampleFormat::Other;
}

}  // namespace

// Shared by the host and the devices it hands out, so the enumerator lives until the last of them
// is gone.
struct AudioConnection {
  Com<IMMDeviceEnumerator> enumerator;
};

// Holds the endpoint's id and not its interface. open_device looks the id up again at each use, so
// a device that was removed shows up as an error there.
struct DeviceEntry {
  std::wstring id;
  std::optional<std::string> name;  // the friendly name, when it can be read
};

namespace {

Result<Com<IMMDevice>> open_device(const AudioConnection& c, const DeviceEntry& entry) {
  Com<IMMDevice> device;
  if (HRESULT hr = c.enumerator->GetDevice(entry.id.c_str(), device.out()); FAILED(hr))
    return fail(hresult_text("the input device is gone", hr));
  return device;
}

// Reports no failure itself: an unreadable id stays empty and an unreadable name stays unset, to
// be answered by open_device and AudioDevice::name.
std::shared_ptr<const DeviceEntry> entry_of(IMMDevice* device) {
  auto entry = std::make_shared<DeviceEntry>();
  LPWSTR id = nullptr;
  if (SUCCEEDED(device->GetId(&id)) && id) {
    entry->id = id;
    CoTaskMemFree(id);
  }
  Com<IPropertyStore> properties;
  if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.out()))) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
      entry->name = win32::narrow(value.pwszVal);
    // Frees the string inside value, so it has to follow the conversion to the entry's own text.
    PropVariantClear(&value);
  }
  return entry;
}

Result<Com<IAudioClient>> activate_client(IMMDevice* device) {
  Com<IAudioClient> client;
  if (HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.out_void()); FAILED(hr))
    return fail(hresult_text("the input device cannot be opened", hr));
  return client;
}

}  // namespace

// --- devices ---------------------------------------------------------------

AudioDevice::AudioDevice(std::shared_ptr<AudioConnection> connection, std::shared_ptr<const DeviceEntry> entry)
    : connection_(std::move(connection)), entry_(std::move(entry)) {}

Result<std::string> AudioDevice::name() const {
  if (!entry_->name) return fail("the input device has no name");
  return *entry_->name;
}

// Reads the mix format from a client activated just for this. build_input_stream accepts only this
// channel count and sample rate, so a caller should pass them on unchanged.
Result<InputConfig> AudioDevice::default_input_config() const {
  enter_com();
  auto device = open_device(*connection_, *entry_);
  if (!device) return fail(device.error());
  auto client = activate_client(device->get());
  if (!client) return fail(client.error());
  MixFormat mix;
  if (HRESULT hr = (*client)->GetMixFormat(&mix.format); FAILED(hr))
    return fail(hresult_text("the input device has no mix format", hr));
  InputConfig config;
  config.channels = mix.format->nChannels;
  config.sample_rate = mix.format->nSamplesPerSec;
  config.sample_format = format_of(*mix.format);
  return config;  // shared mode: the buffer size is the engine's, fixed per stream
}

// --- streams ---------------------------------------------------------------

struct AudioStream::State {
  Com<IAudioClient> client;
  Com<IAudioCaptureClient> capture;
  HANDLE buffer_event = nullptr;
  HANDLE stop_event = nullptr;
  std::uint16_t channels = 0;
  InputDataCallback on_data;
  StreamErrorCallback on_error;
  std::thread thread;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The capture thread uses every member, so it is joined before the client is stopped and the
  // events are closed. The callbacks run on that same thread, so a stream must not be destroyed
  // from inside one of them.
  ~State() {
    if (thread.joinable()) {
      SetEvent(stop_event);
      thread.join();
    }
    if (client.get()) client->Stop();
    if (buffer_event) CloseHandle(buffer_event);
    if (stop_event) CloseHandle(stop_event);
  }

  // One packet to the callback, as the format's sample type.
  template <class T>
  void deliver(const BYTE* data, UINT32 frames, bool silent) {
    // std::get throws if T is not the alternative held; run picks T by looking at on_data, so the
    // two agree.
    auto& callback = std::get<std::function<void(std::span<const T>)>>(on_data);
    // Counts samples, not frames: 480 frames of 2 channels make 960.
    const std::size_t count = std::size_t(frames) * channels;
    if (silent || !data) {
      // With the silent flag set the buffer's content is to be ignored. Passing on the same number
      // of zeros keeps the callback's count of elapsed time right.
      std::vector<T> zeros(count, T{});
      callback(std::span<const T>(zeros));
    } else {
      callback(std::span<const T>(reinterpret_cast<const T*>(data), count));
    }
  }

  // The capture thread's loop. One wake-up may stand for several packets, so the inner loop drains
  // the queue until the next packet size is zero. It ends on a stop or after the first failed size
  // or buffer call, which is reported once through on_error.
  void run() {
    enter_com();
    const HANDLE events[2] = {stop_event, buffer_event};
    for (;;) {
      const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 2000);
      // The stop event has the lower index, so it is reported first when both are set. It is
      // looked at only between drains.
      if (woke == WAIT_OBJECT_0) return;
      if (woke == WAIT_TIMEOUT) continue;  // a stalled device: keep waiting for it
      UINT32 packet = 0;
      for (;;) {
        if (HRESULT hr = capture->GetNextPacketSize(&packet); FAILED(hr)) {
          on_error(hresult_text("the capture stream failed", hr));
          return;
        }
        if (packet == 0) break;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        if (HRESULT hr = capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr); FAILED(hr)) {
          on_error(hresult_text("the capture stream failed", hr));
          return;
        }
        const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0;
        guarded("capture callback", [&] {
          if (std::holds_alternative<std::function<void(std::span<const float>)>>(on_data))
            deliver<float>(data, frames, silent);
          else
            deliver<std::int16_t>(data, frames, silent);
        });
        // The span given to the callback may point straight into this buffer, which is void from
        // here on, so a callback must copy what it keeps. The buffer has to be given back before
        // the next GetBuffer.
        capture->ReleaseBuffer(frames);
      }
    }
  }
};

AudioStream::AudioStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as the unique_ptr needs in order to destroy it.
AudioStream::AudioStream(AudioStream&&) noexcept = default;
AudioStream& AudioStream::operator=(AudioStream&&) noexcept = default;
AudioStream::~AudioStream() = default;

Status AudioStream::play() {
  State& s = *state_;
  if (s.thread.joinable()) return {};
  if (HRESULT hr = s.client->Start(); FAILED(hr)) return fail(hresult_text("the capture stream cannot be started", hr));
  // Refers to the State on the heap and not to this AudioStream, so the stream can be moved while
  // the thread runs.
  s.thread = spawn_joinable([&s] { s.run(); });
  return {};
}

// --- host ------------------------------------------------------------------

AudioHost::AudioHost(Result<std::shared_ptr<AudioConnection>> connection) : connection_(std::move(connection)) {}

// A failure is stored in the host instead of being returned: input_devices and build_input_stream
// answer with it later, and default_input_device gives nothing.
AudioHost default_audio_host() {
  enter_com();
  auto connection = std::make_shared<AudioConnection>();
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                connection->enumerator.out_void());
  if (FAILED(hr)) return AudioHost(fail(hresult_text("the audio device list is unavailable", hr)));
  return AudioHost(std::move(connection));
}

std::string AudioHost::name() const { return HOST_NAME; }

Result<std::vector<AudioDevice>> AudioHost::input_devices() {
  if (!connection_) return fail(connection_.error());
  enter_com();
  Com<IMMDeviceCollection> collection;
  if (HRESULT hr = (*connection_)->enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.out());
      FAILED(hr))
    return fail(hresult_text("the input devices cannot be listed", hr));
  UINT count = 0;
  collection->GetCount(&count);
  std::vector<AudioDevice> out;
  for (UINT i = 0; i < count; ++i) {
    Com<IMMDevice> device;
    // One endpoint that cannot be fetched is left out and does not fail the whole list.
    if (FAILED(collection->Item(i, device.out()))) continue;
    out.push_back(AudioDevice(*connection_, entry_of(device.get())));
  }
  return out;
}

std::optional<AudioDevice> AudioHost::default_input_device() {
  if (!connection_) return std::nullopt;
  enter_com();
  Com<IMMDevice> device;
  if (FAILED((*connection_)->enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, device.out())))
    return std::nullopt;
  return AudioDevice(*connection_, entry_of(device.get()));
}

// Builds a stream that stays idle until play. The format is checked before Initialize, and the
// event handle and capture service come after it because they need an initialised client. An early
// return destroys state, which frees what was made so far.
Result<AudioStream> AudioHost::build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                  InputDataCallback on_data, StreamErrorCallback on_error) {
  if (!connection_) return fail(connection_.error());
  enter_com();
  auto opened = open_device(**connection_, *device.entry_);
  if (!opened) return fail(opened.error());
  auto state = std::make_unique<AudioStream::State>();
  auto client = activate_client(opened->get());
  if (!client) return fail(client.error());
  state->client = std::move(*client);

  // Shared mode runs on the engine's mix format: the stream takes it as it is.
  MixFormat mix;
  if (HRESULT hr = state->client->GetMixFormat(&mix.format); FAILED(hr))
    return fail(hresult_text("the input device has no mix format", hr));
  // No conversion is asked for, so a request for 44100 Hz on a device that mixes at 48000 Hz is
  // refused here.
  if (mix.format->nChannels != config.channels || mix.format->nSamplesPerSec != config.sample_rate)
    return fail("the stream configuration is not the device's mix format");
  const SampleFormat format = format_of(*mix.format);
  // The callback's sample type must match the device's, because deliver casts the raw bytes to it
  // without converting. Other matches neither case.
  const bool callback_fits =
      (format == SampleFormat::F32 && std::holds_alternative<std::function<void(std::span<const float>)>>(on_data)) ||
      (format == SampleFormat::I16 &&
       std::holds_alternative<std::function<void(std::span<const std::int16_t>)>>(on_data));
  if (!callback_fits) return fail("the data callback does not take the device's sample format");

  // Both durations are zero, which leaves the buffer size to the engine.
  if (HRESULT hr = state->client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0,
                                             mix.format, nullptr);
      FAILED(hr))
    return fail(hresult_text("the capture stream cannot be built", hr));
  // The buffer event resets itself at each wake-up, while the stop event is manual-reset and stays
  // set once signalled.
  state->buffer_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  state->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!state->buffer_event || !state->stop_event) return fail("the capture stream cannot be built");
  // A client initialised for event callbacks cannot be started until it has its event handle.
  if (HRESULT hr = state->client->SetEventHandle(state->buffer_event); FAILED(hr))
    return fail(hresult_text("the capture stream cannot be built", hr));
  if (HRESULT hr = state->client->GetService(__uuidof(IAudioCaptureClient), state->capture.out_void()); FAILED(hr))
    return fail(hresult_text("the capture stream cannot be built", hr));
  state->channels = config.channels;
  state->on_data = std::move(on_data);
  state->on_error = std::move(on_error);
  return AudioStream(std::move(state));
}

}  // namespace murmel::platform
