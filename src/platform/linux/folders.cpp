#include "platform/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace murmel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> roaming_app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

fs::path temp_dir() {
  if (const char* t = std::getenv("TMPDIR"); t && *t) return fs::path(t);
  return fs::path("/tmp");
}

namespace {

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
Result<fs::path> user_dir(const std::string& key, UserFolder folder) {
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
  if (folder == UserFolder::Desktop && h) return *h / "Desktop";
  return fail(std::string(user_folder_name(folder)) + " folder is not set");
}

}  // namespace

Result<fs::path> user_folder(UserFolder folder) {
  switch (folder) {
    case UserFolder::Home: return home();
    case UserFolder::Cache: return xdg("XDG_CACHE_HOME", ".cache");
    case UserFolder::Config: return xdg("XDG_CONFIG_HOME", ".config");
    case UserFolder::Data:
    case UserFolder::LocalData: return xdg("XDG_DATA_HOME", ".local/share");
    case UserFolder::Executable: return xdg("XDG_BIN_HOME", ".local/bin");
    case UserFolder::Font: {
      auto d = xdg("XDG_DATA_HOME", ".local/share");
      if (!d) return d;
      return *d / "fonts";
    }
    case UserFolder::Runtime: {
      const std::string r = env("XDG_RUNTIME_DIR");
      if (r.empty() || !fs::path(r).is_absolute()) return fail("Runtime folder is not set");
      return fs::path(r);
    }
    case UserFolder::Audio: return user_dir("XDG_MUSIC_DIR", folder);
    case UserFolder::Desktop: return user_dir("XDG_DESKTOP_DIR", folder);
    case UserFolder::Document: return user_dir("XDG_DOCUMENTS_DIR", folder);
    case UserFolder::Download: return user_dir("XDG_DOWNLOAD_DIR", folder);
    case UserFolder::Picture: return user_dir("XDG_PICTURES_DIR", folder);
    case UserFolder::Public: return user_dir("XDG_PUBLICSHARE_DIR", folder);
    case UserFolder::Template: return user_dir("XDG_TEMPLATES_DIR", folder);
    case UserFolder::Video: return user_dir("XDG_VIDEOS_DIR", folder);
  }
  return fail(std::string(user_folder_name(folder)) + " folder is not set");
}

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may not be buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

// Both categories carry errno values here.
std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace murmel::platform
