// The tray icon: a StatusNotifier item through libayatana-appindicator, which
// falls back to an XEmbed tray icon by itself when no StatusNotifier host
// runs. The library has no left-click activation: its secondary activation
// (a middle click, or SecondaryActivate over D-Bus) stands for the left click
// and is reported as a left-button release.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>

#include "framework/gtk/shell.h"

namespace murmel::gtk {

namespace {

struct Tray {
  TrayConfig config;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* activate_target = nullptr;
};

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto* tray = static_cast<Tray*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "murmel-id"));
  if (id && tray->config.on_menu_event) tray->config.on_menu_event(id);
}

void on_secondary_activate(GtkMenuItem*, gpointer data) {
  const auto* tray = static_cast<Tray*>(data);
  if (tray->config.on_icon_event) tray->config.on_icon_event(TrayClick{MouseButton::Left, ButtonState::Up});
}

// The host loads the image by name from a theme folder of our own.
Result<std::string> write_icon(const Icon& icon) {
  const std::filesystem::path dir =
      std::filesystem::path(g_get_user_runtime_dir()) / ("murmel-tray-" + std::to_string(getuid()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create the tray icon folder: " + ec.message());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  const std::string file = (dir / "murmel-tray.png").string();
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail("cannot write the tray icon: " + text);
  }
  return dir.string();
}

}  // namespace

Status build_tray(TrayConfig config) {
  auto theme_dir = write_icon(config.icon);
  if (!theme_dir) return fail(theme_dir.error());
  // The tray lives for the life of the process and is never freed.
  auto* tray = new Tray{std::move(config)};

  tray->menu = gtk_menu_new();
  for (const TrayMenuItem& item : tray->config.menu) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.text.c_str());
    g_object_set_data_full(G_OBJECT(mi), "murmel-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(mi, "activate", G_CALLBACK(on_item_activate), tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), mi);
  }
  gtk_widget_show_all(tray->menu);

  tray->indicator = app_indicator_new_with_path("murmel", "murmel-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                theme_dir->c_str());
  if (!tray->indicator) {
    delete tray;
    return fail("cannot create the tray icon");
  }
  app_indicator_set_icon_full(tray->indicator, "murmel-tray", "Murmel");
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  // Kept out of the menu, but visible so that the library activates it.
  tray->activate_target = gtk_menu_item_new();
  g_object_ref_sink(tray->activate_target);
  gtk_widget_show(tray->activate_target);
  g_signal_connect(tray->activate_target, "activate", G_CALLBACK(on_secondary_activate), tray);
  app_indicator_set_secondary_activate_target(tray->indicator, tray->activate_target);
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace murmel::gtk
