// The folders everything else builds paths on.
#pragma once
#include <filesystem>

#include "context/app_info.h"
#include "shell/app_state.h"

namespace murmel {

// The application data folder: the roaming application-data folder joined with
// APP_IDENTIFIER, created if missing; the relative "data" when the system
// gives no such folder. Called once, by start-up.
std::filesystem::path resolve_app_data_dir();

// data_path when set (taken unchanged), else app_data_dir. A poisoned
// data_path lock is fatal.
std::filesystem::path effective_data_dir(AppState& state);

// The default model folder: "models" beside the program, or under the working
// directory for a development build. Never tested or created here.
std::filesystem::path find_models_dir();

}  // namespace murmel
