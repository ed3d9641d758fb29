// The modules that need the toolkit: window, webview, event, image, menu,
// tray, dialog and global-shortcut. The shell registers them beside the
// portable ones (the last two only when the builder names them); their
// handlers run on the GTK main thread.
//
// Page callbacks: where a command takes a `handler` (a number), the page has
// put a function at window["_" + handler]; the shell calls it with the event's
// payload in the page's window (listen, menu items, tray icons, shortcuts).
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/app_config.h"
#include "framework/plugins/page_events.h"
#include "framework/plugins/registry.h"

namespace murmel {

// A decoded image: 8-bit RGBA rows without padding.
struct ImageObject {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace murmel

namespace murmel::gtk {

// What the plugins reach of the shell. Main thread only.
struct ShellAccess {
  std::function<GtkWindow*(const std::string& label)> window;     // null when none
  std::function<WebKitWebView*(const std::string& label)> view;   // null when none
  std::function<std::vector<std::string>()> labels;               // every open window
  std::optional<Icon> default_icon;
};

// Delivers an event to the bridge listeners and the registered listeners of
// one window (`target`) or of all (`target` empty). Main thread only.
void deliver_event(const ShellAccess& access, EventHub& hub, const std::string& target, const std::string& event,
                   const Json& payload);

// Calls the page callback `handler` in the window `label` with `payload`.
void call_page_callback(const ShellAccess& access, const std::string& label, std::uint64_t handler,
                        const Json& payload);

// Registers `handler` under every command of `plugin` in shell_plugin_commands().
void register_shell_commands(PluginContext& ctx, const std::string& plugin, const PluginHandler& handler);

// Runs the body on the main thread (at once when called there).
PluginHandler main_thread_handler(PluginBody body);

// The `label` argument when given, else the calling page's window.
std::string target_label(const PluginRequest& req);
Result<GtkWindow*> target_window(const ShellAccess& access, const PluginRequest& req);

// An icon argument: an image id (number), a file path (text), encoded image
// bytes (list of numbers) or {rgba, width, height}.
Result<std::shared_ptr<ImageObject>> image_from_arg(PluginContext& ctx, const PluginRequest& req, const Json& v,
                                                    const char* key);
Result<std::shared_ptr<ImageObject>> decode_image(const std::uint8_t* data, std::size_t size);
// A new pixbuf holding a copy of the image (owned by the caller).
GdkPixbuf* image_pixbuf(const ImageObject& image);

// A menu popped up for `window` (a page window's label); built fresh from
// the menu model each time. Defined by the menu plugin.
GtkWidget* build_gtk_menu(const std::shared_ptr<MenuObject>& menu, const ShellAccess& access, const std::string& window);

void register_window_plugin(PluginContext& ctx, const ShellAccess& access);
void register_webview_plugin(PluginContext& ctx, const ShellAccess& access);
void register_event_plugin(PluginContext& ctx, const ShellAccess& access, std::shared_ptr<EventHub> hub);
void register_image_plugin(PluginContext& ctx);
void register_menu_plugin(PluginContext& ctx, const ShellAccess& access);
void register_tray_plugin(PluginContext& ctx, const ShellAccess& access);
void register_dialog_plugin(PluginContext& ctx, const ShellAccess& access);
void register_global_shortcut_plugin(PluginContext& ctx, const ShellAccess& access);

// The built-in modules among the above (window, webview, event, image, menu,
// tray); the hub is the one the shell's emit delivers through.
void register_shell_modules(PluginContext& ctx, const ShellAccess& access, std::shared_ptr<EventHub> hub);

// The plugins that need the toolkit, by name: "dialog" and "global-shortcut".
PluginFactories toolkit_plugins(const ShellAccess& access);

}  // namespace murmel::gtk
