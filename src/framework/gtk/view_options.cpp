/*
 * Builds the settings and start scripts for web views and holds back scripts until a view's page
 * has finished loading. follow_page_loads attaches a PageLoad record to the view, on_load_changed
 * updates it as loads start and finish, and run_in_page reads it to queue a script or run it at
 * once. A view without that record gets its scripts immediately.
 */
#include "framework/gtk/view_options.h"

#include <utility>
#include <vector>

#include "framework/software_gl.h"
#include "lib/console.h"
#include "lib/guard.h"

namespace murmel::gtk {

bool software_rendering() {
  static const bool software = gl_drawn_in_software();
  return software;
}

Owned<WebKitSettings, void (*)(gpointer)> new_view_settings(bool javascript) {
  auto settings = own(webkit_settings_new(), g_object_unref);
  webkit_settings_set_enable_javascript(settings.get(), javascript);
  if (software_rendering())
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

Owned<WebKitUserScript, void (*)(WebKitUserScript*)> page_start_script(const std::string& source) {
  return own(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
             webkit_user_script_unref);
}

Owned<WebKitUserScript, void (*)(WebKitUserScript*)> software_gl_script() {
  // Start scripts run once the root element exists; the observer only guards
  // a document that has none yet.
  const std::string mark = std::string("document.documentElement.classList.add('") + SOFTWARE_GL_CLASS + "')";
  // `mark` carries no semicolon of its own, because a second one before `else` would be a syntax
  // error in the script.
  return page_start_script("(() => { if (document.documentElement) " + mark +
                           "; else new MutationObserver((_, o) => { if (document.documentElement) { o.disconnect(); " +
                           mark + "; } }).observe(document, { childList: true }); })();");
}

namespace {

constexpr const char* PAGE_LOAD_KEY = "murmel-page-load";

struct PageLoad {
  std::string label;
  bool loaded = false;
  std::vector<std::string> waiting;  // scripts for the page being loaded
};

void run_now(WebKitWebView* view, const std::string& script) {
  // -1 means the script is NUL-terminated; with no callback, its result and errors are dropped.
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* load = static_cast<PageLoad*>(data);
  if (event == WEBKIT_LOAD_STARTED) load->loaded = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  load->loaded = true;
  print_line("Page loaded: " + load->label);
  // The exchange empties the queue first, so scripts held as A, B run in that order and the next
  // finished load doesn't repeat them.
  for (const std::string& script : std::exchange(load->waiting, {})) run_now(view, script);
}

}  // namespace

void follow_page_loads(WebKitWebView* view, const std::string& label) {
  auto* load = new PageLoad{label, false, {}};
  // The view owns the record and frees it with itself. Call this once per view: setting the key
  // again would delete the record the earlier signal handler still points to.
  g_object_set_data_full(G_OBJECT(view), PAGE_LOAD_KEY, load, [](gpointer p) { delete static_cast<PageLoad*>(p); });
  g_signal_connect(view, "load-changed", G_CALLBACK(MURMEL_GUARDED(&on_load_changed)), load);
}

void run_in_page(WebKitWebView* view, const std::string& script) {
  auto* load = static_cast<PageLoad*>(g_object_get_data(G_OBJECT(view), PAGE_LOAD_KEY));
  if (load && !load->loaded)
    load->waiting.push_back(script);
  else
    run_now(view, script);
}

}  // namespace murmel::gtk
