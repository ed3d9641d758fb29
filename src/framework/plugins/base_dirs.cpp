/*
 * Maps folder names such as "AppData" to paths, and expands a leading variable such as "$APPDATA"
 * in a scope pattern by way of the same names. Nothing is cached: each call asks the platform
 * layer again. A folder that cannot be found is an error from base_directory, but leaves the
 * pattern unchanged in expand_scope_variables.
 */
#include "framework/plugins/base_dirs.h"

#include <utility>

#include "lib/utf8.h"
#include "platform/folders.h"

namespace murmel {
namespace fs = std::filesystem;

Result<fs::path> base_directory(std::string_view name) {
  using platform::UserFolder;
  if (name == "Temp") return platform::temp_dir();
  if (name == "Resource") {
    auto exe = platform::program_path();
    if (!exe) return fail("Resource folder is not set");
    // Resources are looked for in the folder that holds the program file.
    return exe->parent_path();
  }
  for (auto folder : {UserFolder::Home, UserFolder::Cache, UserFolder::Config, UserFolder::Data,
                      UserFolder::LocalData, UserFolder::Executable, UserFolder::Font, UserFolder::Runtime,
                      UserFolder::Audio, UserFolder::Desktop, UserFolder::Document, UserFolder::Download,
                      UserFolder::Picture, UserFolder::Public, UserFolder::Template, UserFolder::Video})
    if (name == platform::user_folder_name(folder)) return platform::user_folder(folder);
  static const std::pair<const char*, const char*> APP_DIRS[] = {
      {"AppConfig", "Config"}, {"AppData", "Data"}, {"AppLocalData", "LocalData"}, {"AppCache", "Cache"}};
  for (const auto& [app, base] : APP_DIRS)
    if (name == app) {
      // The application's folders are their base folder plus the identifier, found by calling this
      // function again; an error for the base is passed on as it is. "AppCache" becomes the
      // "Cache" folder followed by com.murmel.app.
      auto d = base_directory(base);
      if (!d) return d;
      return *d / APP_IDENTIFIER;
    }
  if (name == "AppLog") {
    auto d = base_directory("Data");
    if (!d) return d;
    return *d / APP_IDENTIFIER / "logs";
  }
  return fail("unknown base directory " + std::string(name));
}

std::string expand_scope_variables(const std::string& pattern) {
  static const std::pair<const char*, const char*> SCOPE_VARIABLES[] = {
      {"$APPCACHE", "AppCache"},   {"$APPCONFIG", "AppConfig"}, {"$APPDATA", "AppData"},
      {"$APPLOCALDATA", "AppLocalData"}, {"$APPLOG", "AppLog"}, {"$AUDIO", "Audio"},
      {"$CACHE", "Cache"},         {"$CONFIG", "Config"},       {"$DATA", "Data"},
      {"$LOCALDATA", "LocalData"}, {"$DESKTOP", "Desktop"},     {"$DOCUMENT", "Document"},
      {"$DOWNLOAD", "Download"},   {"$EXE", "Executable"},      {"$FONT", "Font"},
      {"$HOME", "Home"},           {"$LOG", "AppLog"},          {"$PICTURE", "Picture"},
      {"$PUBLIC", "Public"},       {"$RESOURCE", "Resource"},   {"$RUNTIME", "Runtime"},
      {"$TEMPLATE", "Template"},   {"$TEMP", "Temp"},           {"$VIDEO", "Video"}};
  for (const auto& [var, name] : SCOPE_VARIABLES) {
    const std::string v = var;
    // A variable counts at the very start of the pattern and nowhere else.
    if (pattern.compare(0, v.size(), v) != 0) continue;
    // "$APPCACHE" must not claim "$APPCACHEX".
    if (pattern.size() > v.size() && pattern[v.size()] != '/') continue;
    // The check above also makes the table's order irrelevant: "$TEMPLATE/a" begins with "$TEMP",
    // but the next character is "L", so that entry is passed over.
    auto dir = base_directory(name);
    if (!dir) return pattern;
    return generic_path_text(*dir) + pattern.substr(v.size());
  }
  return pattern;
}

}  // namespace murmel
