// Placeholder until recording control is built.
#include "lib/not_available.h"
#include "pipeline/audio_devices.h"
#include "pipeline/recording_control.h"

namespace murmel {

// Has the same signature and body as the one in recording_control.cpp, so a program can link only
// one of the two files.
Json to_json(const TranscriptionRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["timestamp"] = r.timestamp;
  j["duration"] = r.duration;
  j["text"] = r.text;
  j["audioUrl"] = r.audioUrl;
  j["emotion"] = r.emotion;
  return j;
}

// Likewise defined in audio_devices.cpp, which this file also replaces.
Json to_json(const AudioDeviceInfo& info) {
  Json j = Json::object();
  j["id"] = info.id;
  j["label"] = info.label;
  return j;
}

// Throws before touching the state, so no flag changes and no event is sent; callers get an
// exception, not a failed Status.
Status start_recording(const AppStateRef&, const AppHandle&, std::optional<std::string>) {
  throw NotAvailableYet("start_recording");
}
TranscriptionRecord stop_recording(AppState&, const AppHandle&) { throw NotAvailableYet("stop_recording"); }
void set_auto_stop_duration(AppState&, std::uint64_t) { throw NotAvailableYet("set_auto_stop_duration"); }
Result<std::vector<AudioDeviceInfo>> get_audio_devices() { throw NotAvailableYet("get_audio_devices"); }

}  // namespace murmel
