// The modules that need the desktop on Windows, registered beside the
// portable plugins: window, webview and event in full; image, menu, tray,
// dialog and global-shortcut answer that they are not available on Windows.
// Their handlers run on the main thread.
#pragma once
#include <memory>
#include <string>

#include "framework/plugins/registry.h"
#include "framework/win32/shell_app.h"

namespace murmel::win32 {

// The toolkit plugins a builder may name ("dialog", "global-shortcut").
PluginFactories toolkit_plugins();

// The built-in modules (window, webview, event, image, menu, tray).
void register_shell_modules(PluginContext& ctx, const std::shared_ptr<Win32App>& app);

// Registers `handler` under every command of `plugin` in shell_plugin_commands().
void register_shell_commands(PluginContext& ctx, const std::string& plugin, const PluginHandler& handler);

// A handler whose body runs on the main thread with the application, while it lives.
using AppPluginBody = std::function<Result<Json>(Win32App& app, const PluginRequest& req)>;
PluginHandler app_handler(const std::shared_ptr<Win32App>& app, AppPluginBody body);

// The window the call names by `label`, else the calling page's window.
Result<std::shared_ptr<ShellWindow>> target_window(Win32App& app, const PluginRequest& req);

void register_window_plugin(PluginContext& ctx, const std::shared_ptr<Win32App>& app);
void register_webview_plugin(PluginContext& ctx, const std::shared_ptr<Win32App>& app);

}  // namespace murmel::win32
