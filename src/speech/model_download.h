// download_model: one model file into the model folder, primary URL then backup.
#pragma once
#include <optional>
#include <string>

#include "framework/app.h"
#include "lib/result.h"

namespace murmel {

Result<std::string> download_model(AppState& state, const std::string& url,
                                   const std::optional<std::string>& url2,
                                   const std::string& filename, const AppHandle& app);

}  // namespace murmel
