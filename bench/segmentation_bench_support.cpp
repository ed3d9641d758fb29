// A stand-in detector for the segmentation benchmark only: it costs nearly
// nothing, so the benchmark measures the loop's own work (channel pick,
// resampling, level, windowing, locking). It closes a segment every 64
// windows so the draining path runs too.
#include "speech/recognizer.h"

namespace murmel {

struct StubVad {
  int windows = 0;
  bool ready = false;
};

VadHandle::VadHandle(VadHandle&& other) noexcept : raw_(other.raw_) { other.raw_ = nullptr; }
VadHandle& VadHandle::operator=(VadHandle&& other) noexcept {
  std::swap(raw_, other.raw_);
  return *this;
}
VadHandle::~VadHandle() { delete static_cast<StubVad*>(raw_); }

Result<VadHandle> create_vad(VadSettings, float) { return VadHandle(new StubVad); }

void accept_waveform(VadHandle& vad, std::vector<float>) {
  auto* v = static_cast<StubVad*>(vad.raw_);
  if (++v->windows % 64 == 0) v->ready = true;
}
bool is_speech_detected(VadHandle& vad) { return static_cast<StubVad*>(vad.raw_)->windows % 64 > 8; }
bool is_vad_empty(VadHandle& vad) { return !static_cast<StubVad*>(vad.raw_)->ready; }
VoiceSegment front_segment(VadHandle&) { return VoiceSegment{0, std::vector<float>(16000, 0.1f)}; }
void pop_segment(VadHandle& vad) { static_cast<StubVad*>(vad.raw_)->ready = false; }

}  // namespace murmel
