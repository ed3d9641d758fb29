// download_model: one model file into the model folder, primary URL then backup.
//
// Each attempt streams the body into a hidden file beside the target and
// renames it over the target only once the body is complete, so a failed
// attempt never destroys a complete file that was there, and never leaves a
// partial one under the target's name. No lock of AppState is held while the
// network is used.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "lib/result.h"
#include "shell/app_state.h"

namespace murmel {

inline constexpr const char* DOWNLOAD_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// A relative path below the model folder, sub-folders allowed, "/" and "\"
// both separating them: no drive, root or network prefix and no ".."
// component, and it must end in a file name.
Status check_model_filename(std::string_view filename);

// One attempt: `url` into `target`, sending "download-progress"
// [filename, written, total] for every chunk. Gives the attempt's error text.
Status download_file(const std::string& url, const std::string& filename,
                     const std::filesystem::path& target, const AppHandle& app);

// Removes the temporary files that downloads of processes no longer running
// left in `folder` and `depth` levels of its sub-folders (a download killed
// part-way leaves its ".murmel-download-*" file). Errors are skipped.
void remove_stale_downloads(const std::filesystem::path& folder, int depth);

Result<std::string> download_model(AppState& state, const std::string& url,
                                   const std::optional<std::string>& url2,
                                   const std::string& filename, const AppHandle& app);

}  // namespace murmel
