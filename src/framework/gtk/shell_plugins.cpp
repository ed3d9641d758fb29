/*
 * Joins the toolkit plugins to the shell: it registers their handlers, moves work onto the GTK
 * main thread, finds the window a request means, and sends script to pages. Events and single
 * callbacks alike end as script text with their values written as JSON, handed to the view that
 * ShellAccess finds for a label. A label without a view is passed over silently. Windows are
 * looked up by label at each use rather than kept as pointers.
 */
#include "framework/gtk/shell_plugins.h"

#include "framework/gtk/shell.h"
#include "framework/gtk/view_options.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/shell_plugin_commands.h"

namespace murmel::gtk {

namespace {

void run_script(const ShellAccess& access, const std::string& label, const std::string& script) {
  if (WebKitWebView* view = access.view(label)) run_in_page(view, script);
}

// Handler 7 becomes a call of window["_7"]. The typeof test makes the script do nothing when the
// page holds no function under that name.
std::string callback_script(std::uint64_t handler, const Json& payload) {
  const std::string name = to_json_text(Json("_" + std::to_string(handler)));
  return "(function(f){if(typeof f==='function')f(" + to_json_text(payload) + ")})(window[" + name + "]);";
}

}  // namespace

void deliver_event(const ShellAccess& access, EventHub& hub, const std::string& target, const std::string& event,
                   const Json& payload) {
  const std::string bridge = "window.__MURMEL__&&window.__MURMEL__.__emit(" + to_json_text(Json(event)) + "," +
                             to_json_text(payload) + ");";
  for (const std::string& label : access.labels()) {
    if (!target.empty() && label != target) continue;
    std::string script = bridge;
    // The bridge call stands first in the script, so the bridge gets the event before the
    // registered callbacks do, all in one script per window.
    for (const auto& [handler, argument] : hub.callbacks(label, event, payload)) script += callback_script(handler, argument);
    run_script(access, label, script);
  }
}

void call_page_callback(const ShellAccess& access, const std::string& label, std::uint64_t handler,
                        const Json& payload) {
  run_script(access, label, callback_script(handler, payload));
}

void register_shell_commands(PluginContext& ctx, const std::string& plugin, const PluginHandler& handler) {
  for (const auto& entry : shell_plugin_commands())
    if (entry.plugin == plugin)
      for (const auto& c : entry.commands) register_plugin_handler(ctx, "plugin:" + plugin + "|" + c, handler);
}

PluginHandler main_thread_handler(PluginBody body) {
  PluginHandler inline_body = inline_handler(std::move(body));
  return [inline_body](PluginContext& ctx, const PluginRequest& req, Responder respond) {
    // The request and the responder are captured by value but ctx by reference, so ctx must
    // outlive any task still waiting for the main thread.
    run_on_main([inline_body, &ctx, req, respond] { inline_body(ctx, req, respond); });
  };
}

std::string target_label(const PluginRequest& req) {
  if (req.args.is_object()) {
    auto it = req.args.find("label");
    if (it != req.args.end() && it->is_string()) return it->get<std::string>();
  }
  return req.window_label;
}

Result<GtkWindow*> target_window(const ShellAccess& access, const PluginRequest& req) {
  auto label = optional_text_arg(req, req.args, "label");
  // An error from reading the argument ends the request here, whereas target_label falls back to
  // the calling window when the label is not text.
  if (!label) return fail(label.error());
  GtkWindow* window = access.window(label->value_or(req.window_label));
  if (!window) return fail("window not found");
  return window;
}

void register_shell_modules(PluginContext& ctx, const ShellAccess& access, std::shared_ptr<EventHub> hub) {
  register_window_plugin(ctx, access);
  register_webview_plugin(ctx, access);
  register_event_plugin(ctx, access, std::move(hub));
  register_image_plugin(ctx);
  register_menu_plugin(ctx, access);
  register_tray_plugin(ctx, access);
}

PluginFactories toolkit_plugins(const ShellAccess& access) {
  return {
      {"dialog",
       [access](PluginContext& ctx, const Json&) -> Status {
         register_dialog_plugin(ctx, access);
         return {};
       }},
      {"global-shortcut",
       [access](PluginContext& ctx, const Json&) -> Status {
         register_global_shortcut_plugin(ctx, access);
         return {};
       }},
  };
}

}  // namespace murmel::gtk
