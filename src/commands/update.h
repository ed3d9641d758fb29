// Program updates: download an installer into the temporary folder, and start
// a verified one without waiting. Both run as tasks, each call with its own
// HTTP client; neither touches AppState.
#pragma once
#include <string>
#include <string_view>

#include "framework/app.h"
#include "lib/result.h"
#include "shell/app_state.h"

namespace murmel {

// A plain file name: not empty, "." or "..", and without "\", "/" or ":".
Status check_update_filename(std::string_view filename);

// Streams `url` into the temporary folder under `filename`, whatever the
// response's status, sending "download-progress" with the percentage when the
// length is announced. A failure after the file was created leaves it there.
Result<std::string> download_update(const AppHandle& app, const std::string& url,
                                    const std::string& filename);
// Verifies the installer (platform/installer.h), then opens it without waiting.
Status run_installer(const std::string& path);

}  // namespace murmel
