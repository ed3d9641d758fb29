// "event": events between pages, delivered the way the back end's events are
// (the bridge's listeners of each window) and to the page callbacks that
// "listen" registered.
//
// | command  | arguments                       | result                                        |
// |----------|---------------------------------|-----------------------------------------------|
// | emit     | {event, payload?}               | null; every window's listeners get it         |
// | emit_to  | {target, event, payload?}       | null; only the window `target` names: a label |
// |          |                                 | or {kind, label}; an unknown label reaches no |
// |          |                                 | one                                            |
// | listen   | {event, handler, target?}       | listener id; window["_" + handler] of the     |
// |          |                                 | calling window gets {event, id, payload} for  |
// |          |                                 | each event delivered to that window           |
// | unlisten | {event, eventId}                | null; an unknown id is ignored                |
//
// Event names hold only letters, digits and "-", "/", ":", "_".
#include <cctype>

#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/plugin_args.h"

namespace murmel::gtk {

namespace {

Result<std::string> event_arg(const PluginRequest& req) {
  auto event = text_arg(req, req.args, "event");
  if (!event) return fail(event.error());
  if (event->empty()) return fail("the event name is empty");
  for (unsigned char ch : *event)
    if (!std::isalnum(ch) && ch != '-' && ch != '/' && ch != ':' && ch != '_')
      return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names");
  return event;
}

Result<std::string> target_arg(const PluginRequest& req) {
  const Json* t = req.args.is_object() && req.args.contains("target") ? &req.args["target"] : nullptr;
  if (t && t->is_string()) return t->get<std::string>();
  if (t && t->is_object()) return text_arg(req, *t, "label");
  return fail("invalid args `target` for command `" + req.command + "`: expected a label or {kind, label}");
}

Result<Json> event_command(const ShellAccess& access, EventHub& hub, const PluginRequest& req) {
  auto event = event_arg(req);
  if (!event) return fail(event.error());
  const Json payload = req.args.is_object() && req.args.contains("payload") ? req.args["payload"] : Json(nullptr);
  const std::string& c = req.command;
  if (c == "emit") {
    deliver_event(access, hub, "", *event, payload);
    return Json(nullptr);
  }
  if (c == "emit_to") {
    auto target = target_arg(req);
    if (!target) return fail(target.error());
    if (target->empty()) return fail("the target label is empty");
    deliver_event(access, hub, *target, *event, payload);
    return Json(nullptr);
  }
  if (c == "listen") {
    auto handler = u64_arg(req, req.args, "handler");
    if (!handler) return fail(handler.error());
    std::lock_guard<std::mutex> lock(hub.mutex);
    const std::uint64_t id = hub.next_id++;
    hub.listeners.push_back({id, req.window_label, *event, *handler});
    return Json(id);
  }
  auto id = u64_arg(req, req.args, "eventId");  // unlisten
  if (!id) return fail(id.error());
  std::lock_guard<std::mutex> lock(hub.mutex);
  std::erase_if(hub.listeners, [&](const EventHub::Listener& l) { return l.id == *id && l.event == *event; });
  return Json(nullptr);
}

}  // namespace

void register_event_plugin(PluginContext& ctx, const ShellAccess& access, std::shared_ptr<EventHub> hub) {
  register_shell_commands(ctx, "event", main_thread_handler([access, hub](PluginContext&, const PluginRequest& r) {
                            return event_command(access, *hub, r);
                          }));
}

}  // namespace murmel::gtk
