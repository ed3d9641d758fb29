// Start at login through an XDG autostart entry.
#include "platform/autostart.h"

#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/linux/desktop_entry.h"

namespace murmel::platform {

namespace fs = std::filesystem;

namespace {

Result<fs::path> entry_path(const AutostartEntry& entry) {
  auto config = user_folder(UserFolder::Config);
  if (!config) return fail(config.error());
  return *config / "autostart" / (entry.app_id + ".desktop");
}

}  // namespace

std::string desktop_exec_argument(const std::string& arg) {
  static const std::string RESERVED = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = arg.empty() || arg.find_first_of(RESERVED) != std::string::npos;
  if (quote) {
    quoted += '"';
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  } else {
    quoted = arg;
  }
  // Field codes start with "%"; a literal one is doubled.
  std::string exec;
  for (char c : quoted) exec += c == '%' ? std::string("%%") : std::string(1, c);
  // The Exec value is a string value, whose own escapes come last.
  std::string value;
  for (char c : exec) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::string autostart_entry(const AutostartEntry& entry) {
  std::string exec = desktop_exec_argument(entry.program.string());
  for (const auto& a : entry.args) exec += " " + desktop_exec_argument(a);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + entry.app_name + "\n"
         "Comment=" + entry.description + "\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status enable_autostart(const AutostartEntry& entry) {
  auto path = entry_path(entry);
  if (!path) return fail(path.error());
  if (auto made = create_directories(path->parent_path(), Access::Shared); !made) return made;
  return write_file_atomic(*path, autostart_entry(entry), Access::Shared);
}

Status disable_autostart(const AutostartEntry& entry) {
  auto path = entry_path(entry);
  if (!path) return fail(path.error());
  if (!path_info(*path, false)) return {};  // nothing to remove
  return remove_file(*path);
}

bool autostart_enabled(const AutostartEntry& entry) {
  auto path = entry_path(entry);
  if (!path) return false;
  auto text = read_file_text(*path);
  return text && text->find("\nHidden=true") == std::string::npos;
}

}  // namespace murmel::platform
