// "webview" on Windows: each window holds one view that carries the window's label.
//
// | command                  | arguments | result                                           |
// |--------------------------|-----------|--------------------------------------------------|
// | get_all_webviews         | {}        | [{label, windowLabel}]                           |
// | webview_position         | {label?}  | {x, y} of the view inside its window: {0, 0}     |
// | webview_size             | {label?}  | {width, height} of the window's content area     |
// | internal_toggle_devtools | {label?}  | null; opens the runtime's developer tools, only  |
// |                          |           | when MURMEL_DEVTOOLS=1                           |
#include <cstdlib>

#include "framework/plugins/monitors.h"
#include "framework/win32/shell_plugins.h"

namespace murmel::win32 {

namespace {

Result<Json> webview_command(Win32App& app, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "get_all_webviews") {
    Json out = Json::array();
    for (const auto& window : app.windows())
      out.push_back(Json{{"label", window->label()}, {"windowLabel", window->label()}});
    return out;
  }
  auto window = target_window(app, req);
  if (!window) return fail(window.error());
  if (c == "webview_position") return position_json(0, 0);
  if (c == "webview_size") {
    RECT client{};
    GetClientRect((*window)->hwnd(), &client);
    return size_json(client.right, client.bottom);
  }
  // internal_toggle_devtools
  const char* allowed = std::getenv("MURMEL_DEVTOOLS");
  if (allowed && std::string(allowed) == "1" && (*window)->view()) (*window)->view()->open_devtools();
  return Json(nullptr);
}

}  // namespace

void register_webview_plugin(PluginContext& ctx, const std::shared_ptr<Win32App>& app) {
  register_shell_commands(ctx, "webview", app_handler(app, webview_command));
}

}  // namespace murmel::win32
