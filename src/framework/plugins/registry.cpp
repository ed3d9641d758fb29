/*
 * Carries a page's plugin call from its name to one answer. make_plugin_context fills a context
 * with the built-in handlers and those the plugin factories register; handle_plugin_call then
 * checks a call against the access tables, finds the handler by the full call name and runs it.
 * Handlers made by inline_handler or task_handler run a body that returns a Result, directly or
 * through ctx.spawn, and turn the outcome into the answer. The resource table locks itself, while
 * the handler map has no lock.
 */
#include "framework/plugins/registry.h"

#include <exception>

#include "context/plugin_manifests.h"
#include "framework/plugins/analytics.h"
#include "framework/plugins/base_dirs.h"
#include "framework/plugins/plugin_args.h"
#include "platform/threads.h"

namespace murmel {
namespace {

// No exception leaves a handler: argument shapes the readers did not foresee
// become the call's rejection.
Result<Json> run_body(const PluginBody& body, PluginContext& ctx, const PluginRequest& req) {
  // A body started by task_handler can run after handle_plugin_call has returned, out of reach of
  // its catch blocks, so exceptions become an error here.
  try {
    return body(ctx, req);
  } catch (const std::exception& e) {
    return fail(req.call_name + " failed: " + e.what());
  } catch (...) {
    return fail(req.call_name + " failed");
  }
}

void answer(const Responder& respond, const Result<Json>& r) {
  respond(r ? answer_value(to_json_text(*r)) : answer_error(r.error()));
}

// "plugin:resources|close": ends a resource the pages hold by id.
Result<Json> resources_close(PluginContext& ctx, const PluginRequest& req) {
  auto rid = u64_arg(req, req.args, "rid");
  if (!rid) return fail(rid.error());
  // The range test comes before the cast: 4294967297 would otherwise shrink to 1 and close some
  // other resource.
  if (*rid > UINT32_MAX || !ctx.resources.close(static_cast<std::uint32_t>(*rid)))
    return fail("resource id " + std::to_string(*rid) + " is invalid");
  return Json(nullptr);
}

// A text option; `key` must be there.
Result<std::string> option_text(const Json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || !it->is_string()) return fail(std::string("option ") + key + " is not a text");
  return it->get<std::string>();
}

// A list of texts; absent means none.
Result<std::vector<std::string>> option_texts(const Json& options, const char* key) {
  std::vector<std::string> out;
  auto it = options.find(key);
  if (it == options.end()) return out;
  // Null is not absence here, unlike in the call argument readers: a key set to null fails as no
  // list.
  if (!it->is_array()) return fail(std::string("option ") + key + " is not a list of texts");
  for (const Json& item : *it) {
    if (!item.is_string()) return fail(std::string("option ") + key + " is not a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

PluginFactory without_options(void (*register_plugin)(PluginContext&)) {
  return [register_plugin](PluginContext& ctx, const Json&) -> Status {
    register_plugin(ctx);
    return {};
  };
}

}  // namespace

std::uint32_t ResourceTable::add(Resource r) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing does not turn the counter back: with 1 and 2 added and 2 closed, the next id is 3, not
  // a reused 2.
  const std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(r));
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  // Locals are destroyed in reverse order, so gone must stay declared before the lock; a
  // destructor that came back to this table would otherwise block on the held mutex.
  Resource gone;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = items_.find(rid);
  if (it == items_.end()) return false;
  gone = std::move(it->second);
  items_.erase(it);
  return true;
}

std::size_t ResourceTable::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

// Defined here and not in the header, where AnalyticsSender is only forward-declared: destroying
// the unique_ptr to it needs the complete type.
PluginContext::PluginContext() = default;
PluginContext::~PluginContext() = default;

PluginHandler inline_handler(PluginBody body) {
  return [body = std::move(body)](PluginContext& ctx, const PluginRequest& req, Responder respond) {
    answer(respond, run_body(body, ctx, req));
  };
}

PluginHandler task_handler(PluginBody body) {
  return [body = std::move(body)](PluginContext& ctx, const PluginRequest& req, Responder respond) {
    // req is copied because the caller's request may be gone by the time the task runs; ctx is
    // held by reference and must outlive the task.
    ctx.spawn([body, &ctx, req, respond = std::move(respond)] { answer(respond, run_body(body, ctx, req)); });
  };
}

std::shared_ptr<const AccessTables> app_access_tables() {
  static const std::shared_ptr<const AccessTables> tables =
      std::make_shared<const AccessTables>(resolve_capability(plugin_manifests(), app_capability()));
  return tables;
}

void register_plugin_handler(PluginContext& ctx, const std::string& key, PluginHandler handler) {
  ctx.handlers[key] = std::move(handler);
}

const PluginFactories& portable_plugins() {
  static const PluginFactories factories = {
      {"autostart",
       [](PluginContext& ctx, const Json& options) -> Status {
         auto args = option_texts(options, "args");
         if (!args) return fail("plugin autostart: " + args.error());
         ctx.autostart_args = std::move(*args);
         register_autostart_plugin(ctx);
         return {};
       }},
      {"single-instance", [](PluginContext&, const Json&) -> Status { return {}; }},
      {"analytics",
       [](PluginContext& ctx, const Json& options) -> Status {
         auto key = option_text(options, "app_key");
         auto endpoint = option_text(options, "endpoint");
         if (!key || !endpoint) return fail("plugin analytics: " + (key ? endpoint.error() : key.error()));
         register_analytics_plugin(ctx, AnalyticsOptions{*key, *endpoint});
         return {};
       }},
      {"opener",
       [](PluginContext& ctx, const Json& options) -> Status {
         auto links = options.find("open_js_links_on_click");
         if (links != options.end() && !links->is_boolean())
           return fail("plugin opener: option open_js_links_on_click is not a boolean");
         ctx.open_js_links_on_click = links != options.end() && links->get<bool>();
         register_opener_plugin(ctx);
         return {};
       }},
      {"http", without_options(register_http_plugin)},
      {"fs", without_options(register_fs_plugin)},
  };
  return factories;
}

Result<std::unique_ptr<PluginContext>> make_plugin_context(AppHandle app, const std::vector<PluginRegistration>& plugins,
                                                           const PluginFactories& toolkit) {
  auto ctx = std::make_unique<PluginContext>();
  ctx->app = app;
  ctx->tables = app_access_tables();
  ctx->app_cache = base_directory("AppCache").value_or(std::filesystem::path());
  if (app) {
    ctx->spawn = [app](std::function<void()> job) { app->spawn_task(std::move(job)); };
  } else {
    ctx->spawn = [](std::function<void()> job) {
      // job is passed without a move so that it can still run on this thread when no new one
      // starts.
      if (!platform::spawn_detached(job)) job();
    };
  }
  register_plugin_handler(*ctx, "plugin:resources|close", inline_handler(resources_close));
  register_path_plugin(*ctx);
  register_app_plugin(*ctx);
  for (const PluginRegistration& plugin : plugins) {
    const PluginFactory* factory = nullptr;
    for (const PluginFactories* known : {&toolkit, &portable_plugins()}) {
      auto it = known->find(plugin.name);
      // The toolkit's map is searched first and the first hit is kept, so its factory wins when
      // both maps know the name.
      if (!factory && it != known->end()) factory = &it->second;
    }
    if (!factory) return fail("unknown plugin " + plugin.name);
    if (auto made = (*factory)(*ctx, plugin.options); !made) return fail(made.error());
  }
  return ctx;
}

void handle_plugin_call(PluginContext& ctx, const std::string& call_name, const Json& args,
                        const CallOrigin& origin, Responder respond) {
  const std::shared_ptr<const AccessTables> tables = ctx.tables ? ctx.tables : app_access_tables();
  // The gate runs before the handler lookup, so a call without a grant gets the gate's error
  // whether or not a handler exists.
  auto scopes = check_plugin_call(*tables, call_name, origin);
  if (!scopes) {
    respond(answer_error(scopes.error()));
    return;
  }
  auto it = ctx.handlers.find(call_name);
  const auto bar = call_name.find('|');
  if (it == ctx.handlers.end() || bar == std::string::npos) {
    respond(answer_error("Command " + call_name + " is granted but no plugin handles it"));
    return;
  }
  // In "plugin:window|show" the bar is at index 13, so the command is the text from 14 on, "show".
  PluginRequest req{call_name, call_name.substr(bar + 1), args, std::move(*scopes), origin.window_label};
  // Exactly one answer, even when a handler throws after or before answering.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // exchange hands back the old value, so of two racing answers just one sees false and is sent.
  // The flag is shared because copies of once can outlive this call in a task.
  Responder once = [answered, respond](CallAnswer a) {
    if (!answered->exchange(true)) respond(std::move(a));
  };
  try {
    it->second(ctx, req, once);
  } catch (const std::exception& e) {
    once(answer_error(call_name + " failed: " + e.what()));
  } catch (...) {
    once(answer_error(call_name + " failed"));
  }
}

}  // namespace murmel
