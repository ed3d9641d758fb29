// The named base folders the pages' path and file plugins speak of
// ("AppCache", "Home", ...) and the scope variables ("$APPCACHE", ...),
// mapped to the user's folders that the system gives (platform/folders.h).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "context/app_info.h"
#include "lib/result.h"

namespace murmel {

// Names: Audio, Cache, Config, Data, LocalData, Document, Download, Picture,
// Public, Video, Resource, Temp, AppConfig, AppData, AppLocalData, AppCache,
// AppLog, Desktop, Executable, Font, Home, Runtime, Template.
// Fails with "unknown base directory {}" or "{} folder is not set" when the
// environment gives none.
Result<std::filesystem::path> base_directory(std::string_view name);

// "$APPCACHE/**" -> "<app cache>/**"; a pattern without a known variable is
// returned unchanged.
std::string expand_scope_variables(const std::string& pattern);

}  // namespace murmel
