// "webview": each window holds one web view that carries the window's label.
//
// | command                  | arguments | result                                           |
// |--------------------------|-----------|--------------------------------------------------|
// | get_all_webviews         | {}        | [{label, windowLabel}]                           |
// | webview_position         | {label?}  | {x, y} of the view inside its window (physical)  |
// | webview_size             | {label?}  | {width, height} (physical)                       |
// | internal_toggle_devtools | {label?}  | null; opens or closes the web inspector, only    |
// |                          |           | when MURMEL_DEVTOOLS=1 (a shipped program's      |
// |                          |           | pages cannot open it)                            |
#include <cstdlib>

#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/monitors.h"
#include "framework/plugins/plugin_args.h"

namespace murmel::gtk {

namespace {

bool devtools_allowed() {
  const char* v = std::getenv("MURMEL_DEVTOOLS");
  return v && std::string(v) == "1";
}

Result<Json> webview_command(const ShellAccess& access, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "get_all_webviews") {
    Json out = Json::array();
    for (const auto& label : access.labels()) out.push_back(Json{{"label", label}, {"windowLabel", label}});
    return out;
  }
  auto label = optional_text_arg(req, req.args, "label");
  if (!label) return fail(label.error());
  WebKitWebView* view = access.view(label->value_or(req.window_label));
  if (!view) return fail("webview not found");
  GtkWidget* widget = GTK_WIDGET(view);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (c == "webview_position") {
    gint x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y);
    return position_json(std::int64_t(x) * scale, std::int64_t(y) * scale);
  }
  if (c == "webview_size") {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    // A view that was never shown has no allocation yet: its window's size.
    if (a.width <= 1 && a.height <= 1) gtk_window_get_size(GTK_WINDOW(gtk_widget_get_toplevel(widget)), &a.width, &a.height);
    return size_json(std::int64_t(a.width) * scale, std::int64_t(a.height) * scale);
  }
  // internal_toggle_devtools
  if (!devtools_allowed()) return Json(nullptr);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (g_object_get_data(G_OBJECT(view), "murmel-inspector-open")) {
    webkit_web_inspector_close(inspector);
    g_object_set_data(G_OBJECT(view), "murmel-inspector-open", nullptr);
  } else {
    webkit_web_inspector_show(inspector);
    g_object_set_data(G_OBJECT(view), "murmel-inspector-open", GINT_TO_POINTER(1));
  }
  return Json(nullptr);
}

}  // namespace

void register_webview_plugin(PluginContext& ctx, const ShellAccess& access) {
  register_shell_commands(ctx, "webview", main_thread_handler([access](PluginContext&, const PluginRequest& r) {
                            return webview_command(access, r);
                          }));
}

}  // namespace murmel::gtk
