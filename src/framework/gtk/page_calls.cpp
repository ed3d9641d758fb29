// A page's call into the back end: parsed, checked against the calling
// window and page, routed by the bridge, answered exactly once in the page's
// own script context.
#include "framework/bridge.h"
#include "framework/gtk/shell_app.h"

namespace murmel::gtk {

gboolean ShellApp::on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* route = static_cast<CallRoute*>(data);
  webkit_script_message_reply_ref(reply);
  // Answers travel to the main thread and are made in the message's own JS
  // context; the reply keeps its page's channel and does nothing once that
  // page is gone. The reply and the context are released on the main thread
  // by the job that answers, so they are not owned here.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  auto deliver = [reply, js](CallAnswer answer) {
    run_on_main([reply, js, text = answer_envelope(answer)] {
      auto value = own_ref(jsc_value_new_string(js, text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
      g_object_unref(js);
      webkit_script_message_reply_unref(reply);
    });
  };
  auto json = own_g(jsc_value_to_json(message, 0));
  auto parsed = parse_page_message(json ? json.get() : "");
  if (!parsed) {
    deliver(answer_error(parsed.error()));
    return TRUE;
  }
  auto self = route->app.lock();
  std::shared_ptr<ShellWindow> window = self ? self->find_window(route->label) : nullptr;
  if (!self || !window) {
    deliver(answer_error("Command " + parsed->command + " was called from a closed window"));
    return TRUE;
  }
  // Only our own pages reach the back end (navigation elsewhere is refused
  // before it starts, so the view's address is the calling page's).
  const char* view_uri = window->view_ ? webkit_web_view_get_uri(window->view_) : nullptr;
  if (!is_own_page(view_uri ? view_uri : "")) {
    deliver(answer_error("Command " + parsed->command + " not allowed by ACL"));
    return TRUE;
  }
  Call call;
  call.command = parsed->command;
  call.args = std::move(parsed->args);
  call.window = window;
  call.respond = answer_once(call.command, deliver);
  route_call(
      self, call, self->builder_.command_handler,
      [&](Call& c) {
        const Json* args = std::get_if<Json>(&c.args);
        const CallOrigin origin{route->label, route->label, true, self->page_url(route->label)};
        handle_plugin_call(*self->plugins_, c.command, args ? *args : Json::object(), origin, c.respond);
      });
  return TRUE;
}

}  // namespace murmel::gtk
