// The window module's commands that the tables grant the pages: show, hide
// and start_dragging of a window named by its label. They need the toolkit,
// so the shell registers them beside the portable plugins.
#include <gtk/gtk.h>

#include "framework/gtk/window_plugin.h"
#include "framework/plugins/plugin_args.h"

namespace murmel::gtk {

namespace {

Result<WindowRef> window_arg(PluginContext& ctx, const PluginRequest& req) {
  auto label = text_arg(req, req.args, "label");
  if (!label) return fail(label.error());
  WindowRef window = ctx.app ? ctx.app->get_window(*label) : nullptr;
  if (!window) return fail("window not found");
  return window;
}

// A move that follows the pointer from where it is now, with the primary button.
void begin_move(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

}  // namespace

void register_window_plugin(PluginContext& ctx, WithGtkWindow on_window) {
  register_plugin_handler(ctx, "plugin:window|show", inline_handler([](PluginContext& c, const PluginRequest& r) -> Result<Json> {
    auto w = window_arg(c, r);
    if (!w) return fail(w.error());
    if (auto shown = (*w)->show(); !shown) return fail(shown.error());
    return Json(nullptr);
  }));
  register_plugin_handler(ctx, "plugin:window|hide", inline_handler([](PluginContext& c, const PluginRequest& r) -> Result<Json> {
    auto w = window_arg(c, r);
    if (!w) return fail(w.error());
    if (auto hidden = (*w)->hide(); !hidden) return fail(hidden.error());
    return Json(nullptr);
  }));
  register_plugin_handler(ctx, "plugin:window|start_dragging",
                          inline_handler([on_window](PluginContext&, const PluginRequest& r) -> Result<Json> {
                            auto label = text_arg(r, r.args, "label");
                            if (!label) return fail(label.error());
                            if (auto moved = on_window(*label, begin_move); !moved) return fail(moved.error());
                            return Json(nullptr);
                          }));
}

}  // namespace murmel::gtk
