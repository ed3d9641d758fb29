// The "event" module: events between pages, delivered the way the back end's
// events are (the bridge's listeners of each window) and to the page callbacks
// that "listen" registered. The backend does the delivery.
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
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/plugins/registry.h"

namespace murmel {

// Listeners the pages registered with "plugin:event|listen". Any thread.
struct EventHub {
  struct Listener {
    std::uint64_t id;
    std::string window;
    std::string event;
    std::uint64_t handler;
  };
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::vector<Listener> listeners;

  // The callbacks of `window` for `event`, each with what it receives:
  // {event, id, payload}.
  std::vector<std::pair<std::uint64_t, Json>> callbacks(const std::string& window, const std::string& event,
                                                        const Json& payload);
};

// Delivers an event to one window (`target`) or to every window (empty).
using EventDelivery = std::function<void(const std::string& target, const std::string& event, const Json& payload)>;

// One command of the module.
Result<Json> event_command(EventHub& hub, const PluginRequest& req, const EventDelivery& deliver);

}  // namespace murmel
