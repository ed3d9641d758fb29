/*
 * Connects the page-callable plugin commands to the Windows application. A handler built by
 * app_handler moves each call to the main thread, finds the application through a weak pointer and
 * runs its body there; register_shell_commands then enters it under the command names listed for
 * the plugin. Plugins without a Windows version are registered as well, with a handler that fails,
 * so a page gets a clear error for them.
 */
#include "framework/win32/shell_plugins.h"

#include "framework/plugins/page_events.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/shell_plugin_commands.h"
#include "framework/win32/main_thread.h"

namespace murmel::win32 {

namespace {

// Every command of `plugin` answers that Windows has none of it.
void register_unavailable(PluginContext& ctx, const std::string& plugin) {
  register_shell_commands(ctx, plugin, inline_handler([](PluginContext&, const PluginRequest& req) -> Result<Json> {
                    return fail(req.call_name + " is not available on Windows");
                  }));
}

void register_event_plugin(PluginContext& ctx, const std::shared_ptr<Win32App>& app) {
  register_shell_commands(ctx, "event", app_handler(app, [](Win32App& self, const PluginRequest& r) {
                            // The hub in events() holds the state that deliver later reads for its
                            // callbacks, so both must use the same one.
                            return event_command(*self.events(), r,
                                                 [&](const std::string& target, const std::string& event,
                                                     const Json& payload) { self.deliver(target, event, payload); });
                          }));
}

}  // namespace

// Names take the form "plugin:opener|open_url". A plugin absent from the table registers nothing
// and reports no error.
void register_shell_commands(PluginContext& ctx, const std::string& plugin, const PluginHandler& handler) {
  for (const auto& entry : shell_plugin_commands())
    if (entry.plugin == plugin)
      for (const auto& c : entry.commands) register_plugin_handler(ctx, "plugin:" + plugin + "|" + c, handler);
}

PluginHandler app_handler(const std::shared_ptr<Win32App>& app, AppPluginBody body) {
  std::weak_ptr<Win32App> weak = app;
  PluginHandler inline_body = inline_handler([weak, body](PluginContext&, const PluginRequest& req) -> Result<Json> {
    // Checked when the job runs, not when it is queued, since the application may end in between.
    // The locked pointer then keeps it alive until the body returns.
    auto self = weak.lock();
    if (!self) return fail("the application has ended");
    return body(*self, req);
  });
  return [inline_body](PluginContext& ctx, const PluginRequest& req, Responder respond) {
    // The request and the responder are copied because the job may run after this call has
    // returned. The context is held by reference and must outlive the queued jobs.
    run_on_main([inline_body, &ctx, req, respond] { inline_body(ctx, req, respond); });
  };
}

Result<std::shared_ptr<ShellWindow>> target_window(Win32App& app, const PluginRequest& req) {
  auto label = optional_text_arg(req, req.args, "label");
  if (!label) return fail(label.error());
  // Without a `label` argument the caller's own window is meant. A window still in the map whose
  // handle is already null counts as not found.
  auto window = app.find(label->value_or(req.window_label));
  if (!window || !window->hwnd()) return fail("window not found");
  return window;
}

PluginFactories toolkit_plugins() {
  // The inner lambda keeps the bare pointer, so names passed here must be string literals or live
  // as long as the factories.
  auto unavailable = [](const char* plugin) {
    return [plugin](PluginContext& ctx, const Json&) -> Status {
      register_unavailable(ctx, plugin);
      return {};
    };
  };
  return {{"dialog", unavailable("dialog")}, {"global-shortcut", unavailable("global-shortcut")}};
}

void register_shell_modules(PluginContext& ctx, const std::shared_ptr<Win32App>& app) {
  register_window_plugin(ctx, app);
  register_webview_plugin(ctx, app);
  register_event_plugin(ctx, app);
  for (const char* plugin : {"image", "menu", "tray"}) register_unavailable(ctx, plugin);
}

}  // namespace murmel::win32
