// Tray, window and run-loop handlers, the single-instance callback and the
// playback-cache clean-up.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.h"
#include "lib/result.h"

namespace murmel {

Status show_main_window(const AppHandle& app);
void clean_playback_cache(const std::filesystem::path& data_folder);

}  // namespace murmel
