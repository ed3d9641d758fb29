// The application builder: what an application hands the window framework,
// and the two calls that build and run it. The backend the build picks
// (framework/gtk on Linux) implements build_app, run_app and build_tray; the
// headless host (framework/headless) takes the same builder.
//
// Usage (the application's composition root):
//   AppBuilder builder;
//   builder.plugins.push_back({"fs", Json::object()});
//   builder.setup = my_setup;                 // windows exist, event loop not yet running
//   builder.command_handler = my_dispatcher;  // the application's own commands
//   builder.page_script = "window.settings = {...};";  // before the pages' scripts
//   auto app = build_app(std::move(builder), context, launch_args);
//   run_app(*app, my_run_event_handler);      // never returns
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "context/app_config.h"
#include "framework/app.h"
#include "framework/call.h"
#include "framework/run_event.h"
#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

// Runs once, on the main thread, after the windows are created; a failure ends
// the program with "Failed to setup app: {}".
using SetupFn = std::function<Status(const AppHandle&, const AppContext&)>;
// Takes one call of a page whose name has no "plugin:" prefix and answers it
// exactly once. Returns false, leaving the call unanswered, when the name is
// none of the application's; the bridge then rejects it with "Command {} not
// found".
using CommandHandler = std::function<bool(const AppHandle&, Call&)>;
using RunEventFn = std::function<void(const AppHandle&, RunEvent&)>;
// A second start of the program: its arguments and working directory.
using SecondInstanceFn =
    std::function<void(const AppHandle&, const std::vector<std::string>&, const std::string&)>;

// One plugin by name, with its options. The names the framework knows:
// "autostart" {"args": [launch arguments]}, "single-instance", "analytics"
// {"app_key", "endpoint"}, "dialog", "opener" {"open_js_links_on_click"},
// "http", "fs", "global-shortcut".
struct PluginRegistration {
  std::string name;
  Json options = Json::object();
};

struct AppBuilder {
  std::vector<PluginRegistration> plugins;  // registered in this order
  SecondInstanceFn on_second_instance;       // called by the "single-instance" plugin
  SetupFn setup;
  CommandHandler command_handler;
  // Script every page runs before its own (the application's values for its
  // pages); empty: none.
  std::string page_script;
};

// A fatal start-up failure: its text goes to standard error and, in a
// windowed program (which has no console to show it in), to the user in a
// message box, which it waits for. The caller ends the process afterwards.
void report_fatal_error(const std::string& text);

// Claims the single instance when the builder registers "single-instance" (a
// running instance gets this start's arguments and working directory, and
// this process ends with 0), starts the toolkit and registers the plugins.
// The windows are created when the event loop starts.
Result<AppHandle> build_app(AppBuilder builder, AppContext context, std::vector<std::string> args);

// Creates every window (hidden), runs the setup step, then the event loop
// until an exit request. `app` is what build_app gave.
[[noreturn]] void run_app(AppHandle app, RunEventFn on_run_event);

}  // namespace murmel
