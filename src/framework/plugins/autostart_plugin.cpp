// "autostart": start at login through an XDG autostart entry whose Exec line
// starts this program with the launch arguments (["--silent"]).
//
// | command    | arguments | result                                            |
// |------------|-----------|---------------------------------------------------|
// | enable     | {}        | null; writes the entry (replacing an older one)   |
// | disable    | {}        | null; removes the entry (none there is no error)  |
// | is_enabled | {}        | bool: the entry exists and is not Hidden=true     |
#include <cerrno>
#include <cstdio>

#include "framework/plugins/autostart.h"
#include "framework/plugins/base_dirs.h"
#include "framework/plugins/registry.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace murmel {

namespace fs = std::filesystem;

Result<fs::path> autostart_entry_path() {
  auto config = base_directory("Config");
  if (!config) return fail(config.error());
  return *config / "autostart" / (std::string(APP_IDENTIFIER) + ".desktop");
}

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

std::string autostart_entry(const std::string& program, const std::vector<std::string>& args) {
  std::string exec = desktop_exec_argument(program);
  for (const auto& a : args) exec += " " + desktop_exec_argument(a);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Murmel\n"
         "Comment=Murmel voice typing\n"
         "Exec=" + exec + "\n"
         "Terminal=false\n"
         "StartupNotify=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

namespace {

Result<Json> autostart_command(PluginContext& ctx, const PluginRequest& req) {
  auto entry = autostart_entry_path();
  if (!entry) return fail(entry.error());
  if (req.command == "enable") {
    auto program = platform::program_path();
    if (!program) return fail("cannot find the program's own path");
    std::error_code ec;
    fs::create_directories(entry->parent_path(), ec);
    if (ec) return fail(platform::os_error_text(ec.value()));
    auto w = write_file_atomic(*entry, autostart_entry(program->string(), ctx.autostart_args), Access::Shared);
    if (!w) return fail(w.error());
    return Json(nullptr);
  }
  if (req.command == "disable") {
    if (std::remove(entry->c_str()) != 0 && errno != ENOENT) return fail(platform::os_error_text(errno));
    return Json(nullptr);
  }
  auto text = read_file_text(*entry);  // is_enabled
  if (!text) return Json(false);
  return Json(text->find("\nHidden=true") == std::string::npos);
}

}  // namespace

void register_autostart_plugin(PluginContext& ctx) {
  for (const char* c : {"enable", "disable", "is_enabled"})
    register_plugin_handler(ctx, std::string("plugin:autostart|") + c, task_handler(autostart_command));
}

}  // namespace murmel
