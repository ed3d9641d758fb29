#include "framework/plugins/base_dirs.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/folders.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

Result<fs::path> home() {
  const std::string h = env("HOME");
  if (h.empty()) return fail("Home folder is not set");
  return fs::path(h);
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
Result<fs::path> xdg(const char* variable, const char* fallback) {
  const std::string v = env(variable);
  if (!v.empty() && fs::path(v).is_absolute()) return fs::path(v);
  auto h = home();
  if (!h) return h;
  return *h / fallback;
}

// A user folder from $XDG_CONFIG_HOME/user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop").
Result<fs::path> user_dir(const std::string& key, std::string_view name) {
  auto config = xdg("XDG_CONFIG_HOME", ".config");
  auto h = home();
  if (config && h) {
    std::ifstream in(*config / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(key + "=\"", 0) != 0 || line.back() != '"') continue;
      std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
      if (value.rfind("$HOME", 0) == 0) return *h / fs::path(value.substr(5)).relative_path();
      if (fs::path(value).is_absolute()) return fs::path(value);
    }
  }
  if (key == "XDG_DESKTOP_DIR" && h) return *h / "Desktop";
  return fail(std::string(name) + " folder is not set");
}

}  // namespace

Result<fs::path> base_directory(std::string_view name) {
  if (name == "Home") return home();
  if (name == "Cache") return xdg("XDG_CACHE_HOME", ".cache");
  if (name == "Config") return xdg("XDG_CONFIG_HOME", ".config");
  if (name == "Data" || name == "LocalData") return xdg("XDG_DATA_HOME", ".local/share");
  if (name == "Temp") return platform::temp_dir();
  if (name == "Executable") return xdg("XDG_BIN_HOME", ".local/bin");
  if (name == "Font") {
    auto d = xdg("XDG_DATA_HOME", ".local/share");
    if (!d) return d;
    return *d / "fonts";
  }
  if (name == "Runtime") {
    const std::string r = env("XDG_RUNTIME_DIR");
    if (r.empty() || !fs::path(r).is_absolute()) return fail("Runtime folder is not set");
    return fs::path(r);
  }
  if (name == "Resource") {
    auto exe = platform::program_path();
    if (!exe) return fail("Resource folder is not set");
    return exe->parent_path();
  }
  static const std::pair<const char*, const char*> APP_DIRS[] = {
      {"AppConfig", "Config"}, {"AppData", "Data"}, {"AppLocalData", "LocalData"}, {"AppCache", "Cache"}};
  for (const auto& [app, base] : APP_DIRS)
    if (name == app) {
      auto d = base_directory(base);
      if (!d) return d;
      return *d / APP_IDENTIFIER;
    }
  if (name == "AppLog") {
    auto d = base_directory("Data");
    if (!d) return d;
    return *d / APP_IDENTIFIER / "logs";
  }
  static const std::pair<const char*, const char*> USER_DIRS[] = {
      {"Audio", "XDG_MUSIC_DIR"},       {"Desktop", "XDG_DESKTOP_DIR"},   {"Document", "XDG_DOCUMENTS_DIR"},
      {"Download", "XDG_DOWNLOAD_DIR"}, {"Picture", "XDG_PICTURES_DIR"},  {"Public", "XDG_PUBLICSHARE_DIR"},
      {"Template", "XDG_TEMPLATES_DIR"}, {"Video", "XDG_VIDEOS_DIR"}};
  for (const auto& [user, key] : USER_DIRS)
    if (name == user) return user_dir(key, name);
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
    if (pattern.compare(0, v.size(), v) != 0) continue;
    // "$APPCACHE" must not claim "$APPCACHEX".
    if (pattern.size() > v.size() && pattern[v.size()] != '/') continue;
    auto dir = base_directory(name);
    if (!dir) return pattern;
    return dir->string() + pattern.substr(v.size());
  }
  return pattern;
}

}  // namespace murmel
