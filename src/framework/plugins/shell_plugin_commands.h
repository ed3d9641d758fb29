// The commands of the modules that need the desktop toolkit (windows, web
// views, menus, tray icons, images, dialogs, page events, global shortcuts).
// The GTK shell registers a handler under "plugin:<plugin>|<command>" for each
// of these; the portable registry holds every other granted command.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace murmel {

struct ShellPluginCommands {
  std::string plugin;
  std::vector<std::string> commands;
};

inline const std::vector<ShellPluginCommands>& shell_plugin_commands() {
  static const std::vector<ShellPluginCommands> list = {
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "hide", "inner_position",
        "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "show", "start_dragging", "theme", "title"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"dialog", {"ask", "confirm", "message", "open", "save"}},
      {"global-shortcut", {"is_registered", "register", "unregister"}},
  };
  return list;
}

}  // namespace murmel
