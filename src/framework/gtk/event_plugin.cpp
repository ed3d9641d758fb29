// "event" (framework/plugins/page_events.h): delivered through the bridge
// script and the page callbacks of each web view.
#include "framework/gtk/shell_plugins.h"

namespace murmel::gtk {

void register_event_plugin(PluginContext& ctx, const ShellAccess& access, std::shared_ptr<EventHub> hub) {
  register_shell_commands(ctx, "event", main_thread_handler([access, hub](PluginContext&, const PluginRequest& r) {
                            return event_command(*hub, r, [&](const std::string& target, const std::string& event,
                                                              const Json& payload) {
                              deliver_event(access, *hub, target, event, payload);
                            });
                          }));
}

}  // namespace murmel::gtk
