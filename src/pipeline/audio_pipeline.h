// run_audio_pipeline: one recording on its recording_thread. Picks the input
// device, opens a capture stream in the device's default format, starts the
// recording's inference thread, runs the segmentation loop until the
// recording ends and takes everything down again.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"
#include "pipeline/channel.h"
#include "pipeline/recording_params.h"
#include "pipeline/segmentation.h"

namespace murmel {

// Every error is returned before the inference thread starts; once it runs,
// the pipeline ends with success.
Status run_audio_pipeline(RecordingParams recording);

// The capture callbacks, on the audio layer's thread: each buffer becomes a new
// vector of floats on chunk_channel. They take no lock and never wait; a send
// to a receiver that is gone drops the block.
void on_input_i16(const Sender<Samples>& chunks, std::span<const std::int16_t> data);
void on_input_u16(const Sender<Samples>& chunks, std::span<const std::uint16_t> data);
void on_input_f32(const Sender<Samples>& chunks, std::span<const float> data);
void on_stream_error(const std::string& text);

}  // namespace murmel
