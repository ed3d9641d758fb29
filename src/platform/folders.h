// Folders the system gives, and the text of a system error.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "lib/result.h"

namespace murmel::platform {

// Parent of the application data folder (Linux: $XDG_DATA_HOME, else
// $HOME/.local/share); nothing when the system gives none.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The running program's own file.
std::optional<std::filesystem::path> program_path();

// The user's temporary folder (Linux: $TMPDIR, else /tmp).
std::filesystem::path temp_dir();

// The user's folders by kind. Linux: the XDG base-directory variables (an
// absolute value, else the folder under HOME) and user-dirs.dirs; Windows:
// the shell's known folders (Cache and LocalData: Local app data; Config and
// Data: Roaming app data).
enum class UserFolder {
  Home, Cache, Config, Data, LocalData, Executable, Font, Runtime,
  Audio, Desktop, Document, Download, Picture, Public, Template, Video
};
// "Home", "Cache", ... as the pages name them.
const char* user_folder_name(UserFolder folder);
// Fails with "{name} folder is not set" where the system gives none (on
// Windows always for Executable and Runtime).
Result<std::filesystem::path> user_folder(UserFolder folder);

// A program folder whose path contains this text is a development build.
inline constexpr const char* DEV_BUILD_MARKER = "build";
// The development model folder, relative to the working directory.
inline constexpr const char* DEV_MODELS_FOLDER = "models";

// "<system message> (os error N)" for a system error code.
std::string os_error_text(int code);
// The same for an error of the standard library, a system error or a portable
// condition (std::errc), in the code the system itself gives for it.
std::string os_error_text(const std::error_code& error);

}  // namespace murmel::platform
