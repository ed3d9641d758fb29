// The plugin command registry: every "plugin:<key>|<command>" call of a page
// passes the command gate over the access tables and then runs the handler
// registered under that command key, with the scopes its grants carry.
//
// Usage (the shell):
//   auto ctx = make_plugin_context(app, builder.plugins, toolkit_plugins);
//   register_plugin_handler(**ctx, "plugin:window|show", my_handler);
//   handle_plugin_call(*ctx, name, args, origin, respond);
//
// Thread safety: handle_plugin_call may run on any thread and concurrently.
// Handlers must be registered before the first call. REQUIRES: the context
// outlives every task its handlers spawned (the shell keeps it for the whole
// process; tests drain their runtime first).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "context/access_tables.h"
#include "framework/app.h"
#include "framework/builder.h"
#include "framework/call.h"
#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

struct PluginContext;

// One call as a handler sees it: the command name without "plugin:<key>|".
struct PluginRequest {
  std::string call_name;   // full key, for messages
  std::string command;
  Json args;
  GrantedScopes scopes;
  std::string window_label;  // the window of the calling page
};

// Answers through `respond` exactly once, possibly later from another thread.
using PluginHandler = std::function<void(PluginContext&, const PluginRequest&, Responder)>;
// A handler body that answers with a value or an error text.
using PluginBody = std::function<Result<Json>(PluginContext&, const PluginRequest&)>;

// Runs the body on the calling thread.
PluginHandler inline_handler(PluginBody body);
// Runs the body on the task runtime (slow or blocking work).
PluginHandler task_handler(PluginBody body);

// Resources the pages hold by id (open files, line readers, HTTP requests,
// watches). Defined by their plugins.
struct OpenFile;
struct LineReader;
struct FetchRequest;
struct FsWatch;
struct MenuObject;   // the shell's menus and menu items
struct TrayObject;   // the shell's page-made tray icons
struct ImageObject;  // decoded RGBA images
using Resource = std::variant<std::shared_ptr<OpenFile>, std::shared_ptr<LineReader>,
                              std::shared_ptr<FetchRequest>, std::shared_ptr<FsWatch>,
                              std::shared_ptr<MenuObject>, std::shared_ptr<TrayObject>,
                              std::shared_ptr<ImageObject>>;

class ResourceTable {
 public:
  std::uint32_t add(Resource r);
  // The resource of that id and kind; null when there is none.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(rid);
    if (it == items_.end()) return nullptr;
    auto* p = std::get_if<std::shared_ptr<T>>(&it->second);
    return p ? *p : nullptr;
  }
  // Forgets the id; the resource ends when its last user lets go. False when unknown.
  bool close(std::uint32_t rid);
  std::size_t size();

 private:
  std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Resource> items_;
};

class AnalyticsSender;

struct AnalyticsOptions {
  std::string app_key;
  std::string endpoint;
  std::chrono::milliseconds flush_interval{10000};
};

struct PluginContext {
  AppHandle app;  // may be null (tests): events then go nowhere
  std::shared_ptr<const AccessTables> tables;
  std::filesystem::path app_cache;            // $APPCACHE
  std::vector<std::string> autostart_args;    // launch arguments of start at login
  bool open_js_links_on_click = false;        // clicked links of a page go to the opener
  std::function<void(std::function<void()>)> spawn;  // the task runtime
  std::map<std::string, PluginHandler> handlers;
  ResourceTable resources;

  // "app" plugin listeners: id -> event name; the shell delivers the events.
  std::mutex listeners_mutex;
  std::uint64_t next_listener = 1;
  std::map<std::uint64_t, std::string> app_listeners;

  std::unique_ptr<AnalyticsSender> analytics;

  PluginContext();
  ~PluginContext();
  PluginContext(const PluginContext&) = delete;
  PluginContext& operator=(const PluginContext&) = delete;
};

// The application's tables, resolved once per process.
std::shared_ptr<const AccessTables> app_access_tables();

// Registers one plugin's commands; `options` are those of its registration.
using PluginFactory = std::function<Status(PluginContext&, const Json& options)>;
using PluginFactories = std::map<std::string, PluginFactory>;

// The plugins that need no toolkit, by name: "autostart", "single-instance"
// (no commands: the backend claims the instance), "analytics", "opener",
// "http" and "fs".
const PluginFactories& portable_plugins();

// A context with the application's tables, $APPCACHE from the environment,
// tasks on the app's runtime (a fresh thread each when `app` is null), the
// built-in modules ("plugin:resources|close" over `resources`, path, app) and
// then each plugin of `plugins` in its order, made by its factory in
// `toolkit` or else in portable_plugins(). A shell that keeps resources of its
// own replaces "plugin:resources|close" and passes the plugins' ids on to
// ctx.resources.close. Fails with "unknown plugin {}" or the factory's error.
Result<std::unique_ptr<PluginContext>> make_plugin_context(AppHandle app, const std::vector<PluginRegistration>& plugins,
                                                           const PluginFactories& toolkit = {});

// Adds or replaces the handler of one command key ("plugin:window|show").
void register_plugin_handler(PluginContext& ctx, const std::string& key, PluginHandler handler);

// Gate, then handler; answers exactly once. A granted key without handler is
// rejected with "Command {} is granted but no plugin handles it".
void handle_plugin_call(PluginContext& ctx, const std::string& call_name, const Json& args,
                        const CallOrigin& origin, Responder respond);

// The built-in modules and the portable plugins, one by one.
void register_path_plugin(PluginContext& ctx);
void register_fs_plugin(PluginContext& ctx);
void register_http_plugin(PluginContext& ctx);
void register_opener_plugin(PluginContext& ctx);
void register_autostart_plugin(PluginContext& ctx);
void register_analytics_plugin(PluginContext& ctx, const AnalyticsOptions& options);
void register_app_plugin(PluginContext& ctx);

}  // namespace murmel
