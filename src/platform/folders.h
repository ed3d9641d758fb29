// Folders the system gives, and the text of a system error.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace murmel::platform {

// Parent of the application data folder (Linux: $XDG_DATA_HOME, else
// $HOME/.local/share); nothing when the system gives none.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The running program's own file.
std::optional<std::filesystem::path> program_path();

// The user's temporary folder (Linux: $TMPDIR, else /tmp).
std::filesystem::path temp_dir();

// A program folder whose path contains this text is a development build.
inline constexpr const char* DEV_BUILD_MARKER = "build";
// The development model folder, relative to the working directory.
inline constexpr const char* DEV_MODELS_FOLDER = "models";

// "<system message> (os error N)" for a system error code.
std::string os_error_text(int code);

}  // namespace murmel::platform
