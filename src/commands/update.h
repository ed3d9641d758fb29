// Program updates: download an installer into the temporary folder, and start
// a verified one without waiting. Both run as tasks.
#pragma once
#include <string>

#include "framework/app.h"
#include "lib/result.h"

namespace murmel {

Result<std::string> download_update(const AppHandle& app, const std::string& url,
                                    const std::string& filename);
Status run_installer(const std::string& path);

}  // namespace murmel
