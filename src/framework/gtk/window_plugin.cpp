// "window": the window module's commands the tables grant the pages. Each acts
// on the window named by `label`, or the calling page's window without one.
// Positions and sizes are physical pixels (logical times the scale factor).
//
// | command                  | arguments       | result                                          |
// |--------------------------|-----------------|-------------------------------------------------|
// | show, hide               | {label?}        | null                                            |
// | start_dragging           | {label?}        | null; the window follows the pointer            |
// | internal_toggle_maximize | {label?}        | null; maximizes or restores a resizable window  |
// | get_all_windows          | {}              | ["main", "overlay"]                             |
// | title                    | {label?}        | text                                            |
// | inner_position           | {label?}        | {x, y} of the content area on the screen        |
// | outer_position           | {label?}        | {x, y} of the frame                             |
// | inner_size, outer_size   | {label?}        | {width, height}                                 |
// | scale_factor             | {label?}        | number                                          |
// | is_* (15 flags)          | {label?}        | boolean                                         |
// | theme                    | {label?}        | "light" or "dark" (the GTK theme's preference)  |
// | current_monitor          | {label?}        | monitor holding most of the window, or null     |
// | primary_monitor          | {label?}        | monitor or null                                 |
// | available_monitors       | {label?}        | [monitor]                                       |
// | monitor_from_point       | {label?, x, y}  | monitor under the physical point, or null       |
// | cursor_position          | {label?}        | {x, y} of the pointer on the screen             |
//
// A monitor is {name, size, position, workArea: {position, size}, scaleFactor}.
// X11 has no minimize flag of its own: is_minimizable answers true for every
// window; is_maximizable is is_resizable (GTK maximizes only resizable windows).
#include <gtk/gtk.h>

#include <cmath>
#include <string_view>

#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/monitors.h"
#include "framework/plugins/plugin_args.h"

namespace murmel::gtk {

namespace {

int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

GdkWindowState state_of(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

PixelRect physical(const GdkRectangle& r, int scale) {
  return PixelRect{std::int64_t(r.x) * scale, std::int64_t(r.y) * scale, std::int64_t(r.width) * scale,
                   std::int64_t(r.height) * scale};
}

MonitorInfo monitor_info(GdkMonitor* m) {
  const int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  MonitorInfo info;
  if (const char* model = gdk_monitor_get_model(m)) info.name = model;
  info.bounds = physical(geometry, scale);
  info.work_area = physical(work, scale);
  info.scale_factor = scale;
  return info;
}

std::vector<MonitorInfo> all_monitors(GdkDisplay* display) {
  std::vector<MonitorInfo> out;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    out.push_back(monitor_info(gdk_display_get_monitor(display, i)));
  return out;
}

// The content area on the screen.
PixelRect inner_rect(GtkWindow* w) {
  const int scale = scale_of(w);
  gint x = 0, y = 0, width = 0, height = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (gdk && gtk_widget_get_mapped(GTK_WIDGET(w))) {
    gdk_window_get_origin(gdk, &x, &y);
    width = gdk_window_get_width(gdk);
    height = gdk_window_get_height(gdk);
  } else {
    gtk_window_get_position(w, &x, &y);
    gtk_window_get_size(w, &width, &height);
  }
  return physical(GdkRectangle{x, y, width, height}, scale);
}

// The frame the window manager draws around it; the content area without one.
PixelRect outer_rect(GtkWindow* w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(w))) return inner_rect(w);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return physical(frame, scale_of(w));
}

std::string theme_of(GtkWindow* w) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w));
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  auto name = own_g(raw_name);
  std::string theme = name ? name.get() : "";
  for (auto& c : theme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return prefer_dark || theme.find("dark") != std::string::npos ? "dark" : "light";
}

Result<Json> flag(std::string_view c, GtkWindow* w) {
  GtkWidget* widget = GTK_WIDGET(w);
  const GdkWindowState state = state_of(w);
  if (c == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0 ||
                                           g_object_get_data(G_OBJECT(w), "murmel-keep-above") != nullptr);
  if (c == "is_closable") return Json(bool(gtk_window_get_deletable(w)));
  if (c == "is_decorated") return Json(bool(gtk_window_get_decorated(w)));
  if (c == "is_enabled") return Json(bool(gtk_widget_is_sensitive(widget)));
  if (c == "is_focused") return Json(bool(gtk_window_is_active(w)));
  if (c == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (c == "is_maximizable" || c == "is_resizable") return Json(bool(gtk_window_get_resizable(w)));
  if (c == "is_maximized") return Json(bool(gtk_window_is_maximized(w)));
  if (c == "is_minimizable") return Json(true);
  if (c == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (c == "is_visible") return Json(bool(gtk_widget_get_visible(widget)));
  return fail("unknown window command " + std::string(c));
}

// A move that follows the pointer from where it is now, with the primary button.
void begin_move(GtkWindow* window) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

Result<Json> window_command(const ShellAccess& access, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "get_all_windows") {
    Json out = Json::array();
    for (const auto& label : access.labels()) out.push_back(label);
    return out;
  }
  auto window = target_window(access, req);
  if (!window) return fail(window.error());
  GtkWindow* w = *window;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  if (c == "show") {
    gtk_widget_show(GTK_WIDGET(w));
    return Json(nullptr);
  }
  if (c == "hide") {
    gtk_widget_hide(GTK_WIDGET(w));
    return Json(nullptr);
  }
  if (c == "start_dragging") {
    begin_move(w);
    return Json(nullptr);
  }
  if (c == "internal_toggle_maximize") {
    if (gtk_window_get_resizable(w)) {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
      else gtk_window_maximize(w);
    }
    return Json(nullptr);
  }
  if (c == "title") {
    const char* title = gtk_window_get_title(w);
    return Json(title ? title : "");
  }
  if (c == "scale_factor") return Json(double(scale_of(w)));
  if (c == "theme") return Json(theme_of(w));
  if (c == "inner_position" || c == "outer_position") {
    const PixelRect r = c == "inner_position" ? inner_rect(w) : outer_rect(w);
    return position_json(r.x, r.y);
  }
  if (c == "inner_size" || c == "outer_size") {
    const PixelRect r = c == "inner_size" ? inner_rect(w) : outer_rect(w);
    return size_json(r.width, r.height);
  }
  if (c == "available_monitors") return monitors_json(all_monitors(display));
  if (c == "current_monitor") {
    const auto monitors = all_monitors(display);
    auto i = monitor_of_rect(monitors, outer_rect(w));
    return i ? monitor_json(monitors[*i]) : Json(nullptr);
  }
  if (c == "primary_monitor") {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // Servers without RandR name no primary monitor: the first one stands in.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    return m ? monitor_json(monitor_info(m)) : Json(nullptr);
  }
  if (c == "monitor_from_point") {
    auto x = req.args.is_object() && req.args.contains("x") && req.args["x"].is_number() ? req.args["x"].get<double>()
                                                                                         : NAN;
    auto y = req.args.is_object() && req.args.contains("y") && req.args["y"].is_number() ? req.args["y"].get<double>()
                                                                                         : NAN;
    if (std::isnan(x) || std::isnan(y))
      return fail("invalid args `x`/`y` for command `monitor_from_point`: expected two numbers");
    const auto monitors = all_monitors(display);
    auto i = monitor_at_point(monitors, x, y);
    return i ? monitor_json(monitors[*i]) : Json(nullptr);
  }
  if (c == "cursor_position") {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = scale_of(w);
    return position_json(std::int64_t(x) * scale, std::int64_t(y) * scale);
  }
  return flag(c, w);
}

}  // namespace

void register_window_plugin(PluginContext& ctx, const ShellAccess& access) {
  register_shell_commands(ctx, "window", main_thread_handler([access](PluginContext&, const PluginRequest& r) {
                            return window_command(access, r);
                          }));
}

}  // namespace murmel::gtk
