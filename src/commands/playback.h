// prepare_audio_for_playback: the WAVE bytes of a recording archive, through
// the playback cache.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/result.h"
#include "shell/app_state.h"

namespace murmel {

Result<std::vector<std::uint8_t>> prepare_audio_for_playback(AppState& state, const AppHandle& app,
                                                             const std::string& path);

}  // namespace murmel
