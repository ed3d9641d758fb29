// The enciphered key/value store of the pages: one file "<key>.enc" per entry
// under "data" in the effective data folder.
#pragma once
#include <string>

#include "lib/result.h"
#include "shell/app_state.h"

namespace murmel {

Status save_secure_data(AppState& state, const std::string& key, const std::string& data);
Result<std::string> load_secure_data(AppState& state, const std::string& key);

}  // namespace murmel
