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

// Takes group and other permissions away from what the program keeps private
// (installations made before it created them owner-only): the application
// data folder and "settings.json", and under the effective data folder the
// store's "data" and "recordings" with their files. A folder the user chose
// as data_path keeps its own mode. Failures are skipped.
void restrict_private_data(const std::filesystem::path& app_data_dir, const std::filesystem::path& data_folder);

// data_path when set (taken unchanged), else app_data_dir. A poisoned
// data_path lock is fatal.
std::filesystem::path effective_data_dir(AppState& state);

// The default model folder: "models" beside the program, or under the working
// directory for a development build. Never tested or created here.
std::filesystem::path find_models_dir();

}  // namespace murmel
