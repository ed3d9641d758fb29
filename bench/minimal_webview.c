/* The reference of the pages' benchmarks: the least a GTK program with
 * WebKitGTK views of a static page costs on this machine.
 *
 *   minimal_webview [--views N] [--page URI] [--no-compositing]
 *
 * One 800 x 600 window holding N views (default 1) of one small static page
 * (or of the page at URI, to try what a style costs), drawn with or without
 * accelerated compositing,
 * each view with the library's defaults. Prints "page loaded" on standard
 * output when the first view's page has finished loading. Closing the window
 * hides it, as the program's main window does, so that a benchmark can
 * compare the hidden state too. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html lang=en><head><meta charset=utf-8><title>Minimal</title></head>"
    "<body><h1>Minimal</h1><p>A static page.</p></body></html>";

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  static gboolean said = FALSE;
  if (said) return;
  said = TRUE;
  printf("page loaded\n");
  fflush(stdout);
}

static gboolean on_delete(GtkWidget *window, GdkEvent *event, gpointer data) {
  (void)event;
  (void)data;
  gtk_widget_hide(window);
  return TRUE;
}

int main(int argc, char **argv) {
  int views = 1;
  const char *page = NULL;
  gboolean compositing = TRUE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--no-compositing") == 0) compositing = FALSE;
    if (i + 1 >= argc) continue;
    if (strcmp(argv[i], "--views") == 0) views = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--page") == 0) page = argv[i + 1];
  }
  if (views < 1) views = 1;
  gtk_init(&argc, &argv);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  for (int i = 0; i < views; ++i) {
    WebKitSettings *settings = webkit_settings_new();
    if (!compositing) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget *view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    if (i == 0) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    if (page) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
    else webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
