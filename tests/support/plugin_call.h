// Calling the plugin registry the way the shell does and waiting for the answer.
#pragma once
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/plugins.h"
#include "framework/plugins/registry.h"

namespace murmel::test {

struct Answer {
  bool ok = false;
  Json value;  // the fulfilled value, or the rejection's text as a JSON string
};

// The program's plugin context without a window toolkit: the plugins of the
// program's own list, with the toolkit's ones ("dialog", "global-shortcut")
// left for the shell and so without handlers.
inline std::unique_ptr<PluginContext> app_plugin_context(AppHandle app) {
  const PluginFactory left_for_the_shell = [](PluginContext&, const Json&) -> Status { return {}; };
  auto made = make_plugin_context(std::move(app), app_plugins(),
                                  {{"dialog", left_for_the_shell}, {"global-shortcut", left_for_the_shell}});
  return made ? std::move(*made) : nullptr;
}

inline Answer plugin_call(PluginContext& ctx, const std::string& name, const Json& args = Json::object(),
                          CallOrigin origin = CallOrigin{"main", "main", true, ""}) {
  auto answered = std::make_shared<std::promise<CallAnswer>>();
  auto future = answered->get_future();
  handle_plugin_call(ctx, name, args, origin, [answered](CallAnswer a) { answered->set_value(std::move(a)); });
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return Answer{false, "no answer"};
  CallAnswer a = future.get();
  return Answer{a.ok, Json::parse(a.json)};
}

}  // namespace murmel::test
