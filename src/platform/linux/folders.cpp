#include "platform/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message, which may not be buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

}  // namespace murmel::platform
