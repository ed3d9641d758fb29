// run_segmentation_loop: block by block, the first channel of the captured
// audio is converted to 16 kHz, its level announced, fed to the
// voice-activity detector in windows of 512, and every finished segment long
// enough is sent to the inference thread. Ends on a cleared flag, a
// superseded recording, the silence rule or a closed queue, always through
// the flush.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/block_stage.h"
#include "pipeline/channel.h"
#include "pipeline/recording_params.h"

namespace murmel {

inline constexpr std::size_t VAD_WINDOW_SIZE = 512;

// Reads the recording's app, vad, is_recording, auto_stop_secs and superseded.
void run_segmentation_loop(Receiver<Samples> chunks, std::uint16_t channels, std::uint32_t sample_rate,
                           Sender<Samples> segments, const RecordingParams& recording);

}  // namespace murmel
