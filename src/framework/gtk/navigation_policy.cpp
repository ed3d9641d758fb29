// Which pages a view may show: only the application's own. A link the user
// clicked elsewhere goes to the system's opener instead.
#include "framework/gtk/shell_app.h"

namespace murmel::gtk {

bool ShellApp::is_own_page(const std::string& uri) {
  const std::string origin = ORIGIN;
  return uri == origin || uri.rfind(origin + "/", 0) == 0;
}

gboolean ShellApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_page(uri) || uri == "about:blank"))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  // A link the user clicked (or a new window it asked for) opens outside,
  // within the opener's own scope.
  auto* route = static_cast<CallRoute*>(data);
  auto self = route->app.lock();
  if (self && self->plugins_->open_js_links_on_click &&
      (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
               webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)) {
    Json args = Json::object();
    args["url"] = uri;
    const CallOrigin origin{route->label, route->label, true, self->page_url(route->label)};
    handle_plugin_call(*self->plugins_, "plugin:opener|open_url", args, origin, [](CallAnswer) {});
  }
  return TRUE;
}

}  // namespace murmel::gtk
