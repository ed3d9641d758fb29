// "tray": tray icons the pages make, held by resource id. They are XEmbed
// tray icons (GtkStatusIcon): panels with an XEmbed system tray show them
// (tint2, trayer, xfce4-panel, ...), hosts that speak StatusNotifier only do
// not. The program's own tray icon is separate (tray.cpp).
//
// | command                     | arguments                         | result                          |
// |-----------------------------|-----------------------------------|---------------------------------|
// | new                         | {options?, handler?}              | [rid, id]; options: id, icon,   |
// |                             |                                   | menu ([rid, kind]), tooltip,    |
// |                             |                                   | title, menuOnLeftClick (or      |
// |                             |                                   | showMenuOnLeftClick), visible   |
// | get_by_id                   | {id}                              | rid or null                     |
// | remove_by_id                | {id}                              | null; the icon goes             |
// | set_icon                    | {rid, icon}                       | null; null icon: the app icon   |
// | set_menu                    | {rid, menu}                       | null; null menu: none           |
// | set_tooltip, set_title      | {rid, tooltip} / {rid, title}     | null                            |
// | set_visible                 | {rid, visible}                    | null                            |
// | set_show_menu_on_left_click | {rid, onLeft}                     | null                            |
// | set_temp_dir_path           | {rid, path?}                      | null: icons are handed over as  |
// |                             |                                   | pixels, no temporary files      |
// | set_icon_as_template        | {rid, asTemplate}                 | null: template icons are macOS's|
//
// Icons: an image id, a path, image bytes or {rgba, width, height}. The
// handler gets {type: "Click", id, button: "Left"|"Right"|"Middle",
// buttonState: "Down"|"Up"} for each click; the menu opens on a right click,
// and on a left click when menuOnLeftClick is set (the default).
#include <gtk/gtk.h>

#include <map>

#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/plugin_args.h"
#include "lib/guard.h"

namespace murmel {

struct TrayObject {
  std::string id;
  GtkStatusIcon* icon = nullptr;
  std::shared_ptr<MenuObject> menu;
  bool menu_on_left = true;
  std::optional<std::uint64_t> handler;
  std::string window;
  gtk::ShellAccess access;

  TrayObject() = default;
  TrayObject(const TrayObject&) = delete;
  TrayObject& operator=(const TrayObject&) = delete;
  ~TrayObject() {
    if (!icon) return;
    g_signal_handlers_disconnect_by_data(icon, this);
    // The icon belongs to the main thread.
    gtk::run_on_main([icon = icon] {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_status_icon_set_visible(icon, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(icon);
    });
  }
};

}  // namespace murmel

namespace murmel::gtk {

namespace {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct Trays {
  std::map<std::string, std::pair<std::uint32_t, std::weak_ptr<TrayObject>>> by_id;
};

const char* button_name(guint b) { return b == 1 ? "Left" : b == 3 ? "Right" : "Middle"; }

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* tray = static_cast<TrayObject*>(data);
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
  if (tray->handler)
    call_page_callback(tray->access, tray->window, *tray->handler,
                       Json{{"type", "Click"},
                            {"id", tray->id},
                            {"button", button_name(event->button)},
                            {"buttonState", event->type == GDK_BUTTON_RELEASE ? "Up" : "Down"}});
  if (tray->menu && event->type == GDK_BUTTON_RELEASE && (event->button == 3 || (event->button == 1 && tray->menu_on_left)))
    gtk_menu_popup_at_pointer(GTK_MENU(build_gtk_menu(tray->menu, tray->access, tray->window)), nullptr);
  return FALSE;
}

Status set_icon(PluginContext& ctx, const PluginRequest& req, TrayObject& tray, const Json& v) {
  std::shared_ptr<ImageObject> image;
  if (!v.is_null()) {
    auto made = image_from_arg(ctx, req, v, "icon");
    if (!made) return fail(made.error());
    image = *made;
  } else if (tray.access.default_icon) {
    const Icon& icon = *tray.access.default_icon;
    image = std::make_shared<ImageObject>();
    image->rgba.assign(icon.rgba.begin(), icon.rgba.end());
    image->width = std::uint32_t(icon.width);
    image->height = std::uint32_t(icon.height);
  }
  if (!image) {
    gtk_status_icon_set_from_icon_name(tray.icon, "application-x-executable");
    return {};
  }
  auto pixbuf = own_ref(image_pixbuf(*image));
  gtk_status_icon_set_from_pixbuf(tray.icon, pixbuf.get());
  return {};
}

Status set_menu(PluginContext& ctx, const PluginRequest& req, TrayObject& tray, const Json& v) {
  if (v.is_null()) {
    tray.menu = nullptr;
    return {};
  }
  if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned())
    return fail("invalid args `menu` for command `" + req.command + "`: expected [rid, kind]");
  const std::uint64_t rid = v[0].get<std::uint64_t>();
  auto menu = rid <= UINT32_MAX ? ctx.resources.get<MenuObject>(std::uint32_t(rid)) : nullptr;
  if (!menu) return fail("resource id " + std::to_string(rid) + " is invalid");
  tray.menu = menu;
  return {};
}

Json value_or_null(const Json& from, const char* key) {
  return from.is_object() && from.contains(key) ? from[key] : Json(nullptr);
}

Result<Json> tray_command(PluginContext& ctx, const ShellAccess& access, Trays& trays, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "new") {
    auto options = object_arg(req, req.args, "options");
    if (!options) return fail(options.error());
    auto handler = optional_u64_arg(req, req.args, "handler");
    if (!handler) return fail(handler.error());
    auto id = optional_text_arg(req, *options, "id");
    if (!id) return fail(id.error());
    if (*id && trays.by_id.contains(**id) && !trays.by_id[**id].second.expired())
      return fail("a tray icon with id " + **id + " exists already");
    auto tray = std::make_shared<TrayObject>();
    tray->access = access;
    tray->handler = *handler;
    tray->window = req.window_label;
    tray->icon = gtk_status_icon_new();
    for (const char* key : {"menuOnLeftClick", "showMenuOnLeftClick"}) {
      auto left = flag_arg(req, *options, key, tray->menu_on_left);
      if (!left) return fail(left.error());
      tray->menu_on_left = *left;
    }
    if (auto ok = set_icon(ctx, req, *tray, value_or_null(*options, "icon")); !ok) return fail(ok.error());
    if (auto ok = set_menu(ctx, req, *tray, value_or_null(*options, "menu")); !ok) return fail(ok.error());
    for (const char* key : {"tooltip", "title"}) {
      auto text = optional_text_arg(req, *options, key);
      if (!text) return fail(text.error());
      if (!*text) continue;
      if (std::string(key) == "tooltip") gtk_status_icon_set_tooltip_text(tray->icon, (*text)->c_str());
      else gtk_status_icon_set_title(tray->icon, (*text)->c_str());
    }
    g_signal_connect(tray->icon, "button-press-event", G_CALLBACK(MURMEL_GUARDED(on_button)), tray.get());
    g_signal_connect(tray->icon, "button-release-event", G_CALLBACK(MURMEL_GUARDED(on_button)), tray.get());
    auto visible = flag_arg(req, *options, "visible", true);
    if (!visible) return fail(visible.error());
    gtk_status_icon_set_visible(tray->icon, *visible);
    const std::uint32_t rid = ctx.resources.add(tray);
    tray->id = id->value_or("tray-" + std::to_string(rid));
    trays.by_id[tray->id] = {rid, tray};
    return Json::array({rid, tray->id});
  }
  if (c == "get_by_id" || c == "remove_by_id") {
    auto id = text_arg(req, req.args, "id");
    if (!id) return fail(id.error());
    auto it = trays.by_id.find(*id);
    std::shared_ptr<TrayObject> tray = it == trays.by_id.end() ? nullptr : it->second.second.lock();
    if (c == "get_by_id") {
      if (!tray) return Json(nullptr);
      // The page may have closed the id it had: a fresh one.
      if (ctx.resources.get<TrayObject>(it->second.first) != tray) it->second.first = ctx.resources.add(tray);
      return Json(it->second.first);
    }
    if (tray) {
      ctx.resources.close(it->second.first);
      gtk_status_icon_set_visible(tray->icon, FALSE);
    }
    if (it != trays.by_id.end()) trays.by_id.erase(it);
    return Json(nullptr);
  }
  auto found = resource_arg<TrayObject>(ctx, req);
  if (!found) return fail(found.error());
  TrayObject& tray = **found;
  if (c == "set_icon") {
    if (auto ok = set_icon(ctx, req, tray, value_or_null(req.args, "icon")); !ok) return fail(ok.error());
  } else if (c == "set_menu") {
    if (auto ok = set_menu(ctx, req, tray, value_or_null(req.args, "menu")); !ok) return fail(ok.error());
  } else if (c == "set_tooltip" || c == "set_title") {
    const char* key = c == "set_tooltip" ? "tooltip" : "title";
    auto text = optional_text_arg(req, req.args, key);
    if (!text) return fail(text.error());
    if (c == "set_tooltip") gtk_status_icon_set_tooltip_text(tray.icon, text->value_or("").c_str());
    else gtk_status_icon_set_title(tray.icon, text->value_or("").c_str());
  } else if (c == "set_visible") {
    auto visible = flag_arg(req, req.args, "visible", true);
    if (!visible) return fail(visible.error());
    gtk_status_icon_set_visible(tray.icon, *visible);
  } else if (c == "set_show_menu_on_left_click") {
    auto left = flag_arg(req, req.args, "onLeft", true);
    if (!left) return fail(left.error());
    tray.menu_on_left = *left;
  }
  // set_temp_dir_path and set_icon_as_template: nothing to do on this desktop.
  return Json(nullptr);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

void register_tray_plugin(PluginContext& ctx, const ShellAccess& access) {
  auto trays = std::make_shared<Trays>();
  register_shell_commands(ctx, "tray", main_thread_handler([access, trays](PluginContext& c, const PluginRequest& r) {
                            return tray_command(c, access, *trays, r);
                          }));
}

}  // namespace murmel::gtk
