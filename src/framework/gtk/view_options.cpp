#include "framework/gtk/view_options.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "lib/console.h"
#include "lib/guard.h"

namespace murmel::gtk {

bool software_rendering() {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string_view(forced) != "0")
    return true;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return false;
  return true;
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

namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
  if (event == WEBKIT_LOAD_FINISHED) print_line("Page loaded: " + *static_cast<const std::string*>(label));
}

}  // namespace

void report_page_loads(WebKitWebView* view, const std::string& label) {
  g_signal_connect_data(view, "load-changed", G_CALLBACK(MURMEL_GUARDED(&on_load_changed)), new std::string(label),
                        [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags(0));
}

}  // namespace murmel::gtk
