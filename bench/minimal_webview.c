/* The reference of the pages' benchmarks: the least a GTK program with
 * WebKitGTK views of a static page costs on this machine.
 *
 *   minimal_webview [--views N] [--page URI] [--no-compositing] [--scripts] [--hidden]
 *
 * One 800 x 600 window holding N views (default 1) of one small static page
 * (or of the page at URI, to try what a style costs), drawn with or without
 * accelerated compositing,
 * each view with the library's defaults. Prints "page loaded" on standard
 * output when the first view's page has finished loading. Closing the window
 * hides it, as the program's main window does, so that a benchmark can
 * compare the hidden state too.
 *
 * --scripts: each line of standard input is a script that the first view
 * runs, as the program hands its events to its pages; a line "mark N" is
 * answered with "mark N" on standard output once the scripts before it have
 * run. The page then defines the bridge's event entry
 * (window.__MURMEL__.__emit), which shows the payload as the page's text.
 * --hidden: the window is never shown. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html lang=en><head><meta charset=utf-8><title>Minimal</title></head>"
    "<body><h1>Minimal</h1><p>A static page.</p></body></html>";

static const char RECEIVER[] =
    "<!doctype html><html lang=en><head><meta charset=utf-8><title>Minimal</title></head>"
    "<body><h1>Minimal</h1><p id=last>A static page.</p><script>"
    "window.__MURMEL__ = { __emit(event, payload) {"
    " document.getElementById('last').textContent = event + ' ' + JSON.stringify(payload); } };"
    "</script></body></html>";

static void on_marked(GObject *view, GAsyncResult *result, gpointer data) {
  JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, NULL);
  if (value) g_object_unref(value);
  printf("mark %s\n", (const char *)data);
  fflush(stdout);
  g_free(data);
}

static gboolean on_input(GIOChannel *in, GIOCondition condition, gpointer data) {
  (void)condition;
  gchar *line = NULL;
  gsize length = 0;
  if (g_io_channel_read_line(in, &line, &length, NULL, NULL) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  g_strchomp(line);
  WebKitWebView *view = WEBKIT_WEB_VIEW(data);
  if (g_str_has_prefix(line, "mark "))
    webkit_web_view_evaluate_javascript(view, "0", -1, NULL, NULL, NULL, on_marked, g_strdup(line + 5));
  else
    webkit_web_view_evaluate_javascript(view, line, -1, NULL, NULL, NULL, NULL, NULL);
  g_free(line);
  return TRUE;
}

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
  gboolean compositing = TRUE, scripts = FALSE, hidden = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--no-compositing") == 0) compositing = FALSE;
    if (strcmp(argv[i], "--scripts") == 0) scripts = TRUE;
    if (strcmp(argv[i], "--hidden") == 0) hidden = TRUE;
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
    if (i == 0 && scripts) g_io_add_watch(g_io_channel_unix_new(0), G_IO_IN | G_IO_HUP, on_input, view);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    if (page) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page);
    else webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), scripts ? RECEIVER : PAGE, "about:blank");
  }
  if (hidden) gtk_widget_show_all(box);
  else gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
