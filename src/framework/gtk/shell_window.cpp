// Building a window: the toplevel from its WindowConfig, its one web view with
// the bridge script and the page-call handler, and the handlers of its close
// button and its end.
#include "framework/gtk/bridge_script.h"
#include "framework/gtk/shell_app.h"
#include "framework/gtk/view_options.h"
#include "lib/guard.h"

namespace murmel::gtk {

std::uint64_t x11_window_id(GtkWidget* widget);

void ShellApp::create_windows() {
  for (const WindowConfig& config : context_.config.windows)
    if (config.create) create_window(config);
}

void ShellApp::create_window(const WindowConfig& config) {
  auto window = std::make_shared<ShellWindow>(config.label);
  GtkWidget* gw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(gw);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_default_size(w, int(config.width), int(config.height));
  gtk_window_set_resizable(w, config.resizable);
  // A fixed-size window takes its size from its content, not the default size.
  if (!config.resizable) gtk_widget_set_size_request(gw, int(config.width), int(config.height));
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.alwaysOnTop);
  // GTK has no getter for it; read until the window manager reports the state.
  if (config.alwaysOnTop) g_object_set_data(G_OBJECT(gw), "murmel-keep-above", GINT_TO_POINTER(1));
  gtk_window_set_keep_below(w, config.alwaysOnBottom);
  gtk_window_set_skip_taskbar_hint(w, config.skipTaskbar);
  gtk_window_set_skip_pager_hint(w, config.skipTaskbar);
  gtk_window_set_deletable(w, config.closable);
  // A window is shown without taking the focus; set_focus presents it.
  gtk_window_set_focus_on_map(w, FALSE);
  if (!config.focusable) gtk_window_set_accept_focus(w, FALSE);
  if (!config.shadow && !config.decorations) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(gw)))
      gtk_widget_set_visual(gw, visual);
    gtk_widget_set_app_paintable(gw, TRUE);
  }
  if (const auto& icon = context_.default_window_icon) {
    auto pixbuf = own_ref(gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                   icon->height, icon->width * 4, nullptr, nullptr));
    gtk_window_set_icon(w, pixbuf.get());
  }

  auto ucm = own_ref(webkit_user_content_manager_new());
  webkit_user_content_manager_add_script(ucm.get(), page_start_script(BRIDGE_SCRIPT).get());
  if (software_rendering()) webkit_user_content_manager_add_script(ucm.get(), software_gl_script().get());
  if (!builder_.page_script.empty())
    webkit_user_content_manager_add_script(ucm.get(), page_start_script(builder_.page_script).get());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), BRIDGE_HANDLER_NAME, nullptr);
  // The handler finds its window by label, so a closed window's late calls are refused.
  auto* route = new CallRoute{weak_from_this(), config.label};
  g_signal_connect_data(ucm.get(), "script-message-with-reply-received::murmel",
                        G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_page_call)), route,
                        [](gpointer p, GClosure*) { delete static_cast<CallRoute*>(p); }, GConnectFlags(0));

  // The view holds its own references to the content manager and the settings.
  // Every page after the first shares the first one's web process.
  auto settings = new_view_settings(!config.javascriptDisabled);
  const gboolean automated = automation_;
  GtkWidget* view = GTK_WIDGET(first_view_ ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first_view_,
                                                           "settings", settings.get(), "user-content-manager", ucm.get(),
                                                           "is-controlled-by-automation", automated, nullptr)
                                           : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                           "settings", settings.get(), "user-content-manager", ucm.get(),
                                                           "is-controlled-by-automation", automated, nullptr));
  if (!first_view_) first_view_ = WEBKIT_WEB_VIEW(view);
  follow_page_loads(WEBKIT_WEB_VIEW(view), config.label);
  if (config.backgroundColor) {
    const Rgba& c = *config.backgroundColor;
    GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
  }
  gtk_container_add(GTK_CONTAINER(gw), view);
  gtk_widget_show(view);

  window->window_ = gw;
  window->view_ = WEBKIT_WEB_VIEW(view);
  auto* label_copy = new std::string(config.label);
  g_signal_connect_data(gw, "delete-event", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_delete_event)), this, nullptr,
                        GConnectFlags(0));
  g_signal_connect_data(gw, "destroy", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_window_destroyed)), label_copy,
                        nullptr, GConnectFlags(0));
  g_object_set_data_full(G_OBJECT(gw), "murmel-label", label_copy,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  g_object_set_data(G_OBJECT(gw), "murmel-app", this);
  // WebDriver closes its windows through the view's close request.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), gw);
  // The windows only ever show our own pages; links elsewhere go to the system's opener.
  auto* policy_route = new CallRoute{weak_from_this(), config.label};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_decide_policy)), policy_route,
                        [](gpointer p, GClosure*) { delete static_cast<CallRoute*>(p); }, GConnectFlags(0));

  gtk_widget_realize(gw);
  window->xid_ = x11_window_id(gw);
  {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    windows_[config.label] = window;
  }
  const std::string uri = std::string(ORIGIN) + "/" + config.url;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  if (config.visible) gtk_widget_show(gw);
}

gboolean ShellApp::on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  const auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(widget), "murmel-label"));
  RunEvent event = CloseRequested{label ? *label : std::string()};
  if (self->on_run_event_) self->on_run_event_(self->shared_from_this(), event);
  return std::get<CloseRequested>(event).prevented ? TRUE : FALSE;
}

void ShellApp::on_window_destroyed(GtkWidget* widget, gpointer) {
  auto* self = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(widget), "murmel-app"));
  const auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(widget), "murmel-label"));
  if (!self || !label) return;
  std::shared_ptr<ShellWindow> window;
  {
    std::lock_guard<std::mutex> lock(self->windows_mutex_);
    auto it = self->windows_.find(*label);
    if (it == self->windows_.end()) return;
    window = it->second;
    self->windows_.erase(it);
  }
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->xid_ = 0;
}

}  // namespace murmel::gtk
