// WebDriver sessions, allowed only when the environment asks for them: the
// session learns the application's name and version and drives the existing
// windows.
#include <cstdlib>
#include <string>

#include "framework/gtk/shell_app.h"
#include "lib/guard.h"

namespace murmel::gtk {

bool ShellApp::automation_requested() {
  const char* v = std::getenv("MURMEL_AUTOMATION");
  return v && std::string(v) == "1";
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  const SemVer& v = self->context_.package.version;
  auto info = own(webkit_application_info_new(), webkit_application_info_unref);
  webkit_application_info_set_name(info.get(), self->context_.config.productName.c_str());
  webkit_application_info_set_version(info.get(), guint64(v.major), guint64(v.minor), guint64(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_automation_create_view)),
                   self);
}

// The session drives the existing windows; it gets the main view.
WebKitWebView* ShellApp::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<ShellApp*>(data);
  auto main = self->find_window("main");
  return main ? main->view_ : nullptr;
}

}  // namespace murmel::gtk
