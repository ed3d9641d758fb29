// "app": what the application says of itself, and listeners for application
// events (the shell delivers them to the pages).
//
// | command           | arguments          | result                                          |
// |-------------------|--------------------|-------------------------------------------------|
// | version           | {}                 | "0.1.3"                                         |
// | name              | {}                 | "Murmel"                                        |
// | identifier        | {}                 | "com.murmel.app"                                |
// | bundle_type       | {}                 | "nsis" when the program file carries the NSIS   |
// |                   |                    | packaging marker, else null (Linux builds)      |
// | loomkit_version   | {}                 | the framework's version text                    |
// | register_listener | {event}            | listener id (number)                            |
// | remove_listener   | {event, id}        | null; an unknown id is an error                 |
//
// No application event exists on this desktop (the one the framework knows is
// a mobile back button), so the listeners are kept and never called.
#include "context/app_info.h"
#include "framework/framework_info.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/registry.h"
#include "platform/package_marker.h"

namespace murmel {
namespace {

// The installer kind the packaging marker names; null for none we know.
Json bundle_type() {
  const auto marker = platform::package_marker();
  if (marker == "NSS") return Json("nsis");
  return Json(nullptr);
}

Result<Json> app_command(PluginContext& ctx, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "version") return Json(APP_VERSION);
  if (c == "name") return Json(APP_NAME);
  if (c == "identifier") return Json(APP_IDENTIFIER);
  if (c == "bundle_type") return bundle_type();
  if (c == "loomkit_version") return Json(FRAMEWORK_VERSION);
  auto event = text_arg(req, req.args, "event");
  if (!event) return fail(event.error());
  std::lock_guard<std::mutex> lock(ctx.listeners_mutex);
  if (c == "register_listener") {
    const std::uint64_t id = ctx.next_listener++;
    ctx.app_listeners[id] = *event;
    return Json(id);
  }
  auto id = u64_arg(req, req.args, "id");  // remove_listener
  if (!id) return fail(id.error());
  auto it = ctx.app_listeners.find(*id);
  if (it == ctx.app_listeners.end() || it->second != *event)
    return fail("no listener " + std::to_string(*id) + " for event " + *event);
  ctx.app_listeners.erase(it);
  return Json(nullptr);
}

}  // namespace

void register_app_plugin(PluginContext& ctx) {
  for (const char* c : {"version", "name", "identifier", "bundle_type", "loomkit_version", "register_listener",
                        "remove_listener"})
    register_plugin_handler(ctx, std::string("plugin:app|") + c, inline_handler(app_command));
}

}  // namespace murmel
