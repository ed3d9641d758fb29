/*
 * Checks and carries out the event commands of the pages. Emitting hands the event to the caller's
 * `deliver`, while listen and unlisten change the hub's list under its mutex. EventHub::callbacks
 * then looks up which handlers of a window are due for an event.
 */
#include "framework/plugins/page_events.h"

#include <cctype>

#include "framework/plugins/plugin_args.h"

namespace murmel {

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

// Accepts a plain label or an object, of which only `label` is read.
Result<std::string> target_arg(const PluginRequest& req) {
  const Json* t = req.args.is_object() && req.args.contains("target") ? &req.args["target"] : nullptr;
  if (t && t->is_string()) return t->get<std::string>();
  if (t && t->is_object()) return text_arg(req, *t, "label");
  return fail("invalid args `target` for command `" + req.command + "`: expected a label or {kind, label}");
}

}  // namespace

// Returns copies, so the caller can run the callbacks after the lock is released.
std::vector<std::pair<std::uint64_t, Json>> EventHub::callbacks(const std::string& window, const std::string& event,
                                                                const Json& payload) {
  std::vector<std::pair<std::uint64_t, Json>> out;
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& l : listeners)
    if (l.window == window && l.event == event)
      out.emplace_back(l.handler, Json{{"event", event}, {"id", l.id}, {"payload", payload}});
  return out;
}

Result<Json> event_command(EventHub& hub, const PluginRequest& req, const EventDelivery& deliver) {
  auto event = event_arg(req);
  if (!event) return fail(event.error());
  const Json payload = req.args.is_object() && req.args.contains("payload") ? req.args["payload"] : Json(nullptr);
  const std::string& c = req.command;
  if (c == "emit") {
    // The empty target means every window. No hub lock is held here, so `deliver` may call
    // EventHub::callbacks, which takes that mutex itself.
    deliver("", *event, payload);
    return Json(nullptr);
  }
  if (c == "emit_to") {
    auto target = target_arg(req);
    if (!target) return fail(target.error());
    // An empty label passed on would reach every window instead of one.
    if (target->empty()) return fail("the target label is empty");
    deliver(*target, *event, payload);
    return Json(nullptr);
  }
  if (c == "listen") {
    auto handler = u64_arg(req, req.args, "handler");
    if (!handler) return fail(handler.error());
    // One lock covers taking the id and storing the listener. Ids count up from 1 and are not
    // given out again after an unlisten.
    std::lock_guard<std::mutex> lock(hub.mutex);
    const std::uint64_t id = hub.next_id++;
    hub.listeners.push_back({id, req.window_label, *event, *handler});
    return Json(id);
  }
  auto id = u64_arg(req, req.args, "eventId");  // unlisten
  if (!id) return fail(id.error());
  std::lock_guard<std::mutex> lock(hub.mutex);
  // Id and event name must both match; otherwise nothing is removed and the answer is still null.
  std::erase_if(hub.listeners, [&](const EventHub::Listener& l) { return l.id == *id && l.event == *event; });
  return Json(nullptr);
}

}  // namespace murmel
