// Start-up: app_main, run (plugins, setup step, command handler, context on
// its own thread, application, event loop) and setup_app.
#include "app/app_main.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/plugins.h"
#include "app/setup_backend.h"
#include "commands/dispatcher.h"
#include "framework/builder.h"
#include "framework/tray.h"
#include "lib/console.h"
#include "lib/installation.h"
#include "lib/json.h"
#include "platform/crash_report.h"
#include "platform/threads.h"
#include "shell/lifecycle.h"

namespace murmel {

namespace {

constexpr std::size_t CONTEXT_THREAD_STACK_SIZE = 8'388'608;
constexpr int CONTEXT_BUILD_FAILED_EXIT_CODE = 101;

// Handed to the single-instance plugin only; the program never interprets it.
std::vector<std::string>& launch_arguments() {
  static std::vector<std::string> args;
  return args;
}

[[noreturn]] void fatal(const std::string& text) {
  std::fflush(stdout);
  report_fatal_error(text);
  std::exit(1);
}

// The context is built on a thread of its own with a large stack; a failed
// build ends the process with 101.
AppContext context_on_thread() {
  std::optional<AppContext> context;
  const bool ran = platform::run_on_own_thread(
      [&context] {
        try {
          context = app_context();
        } catch (const std::exception& e) {
          print_error_line(std::string("thread 'creating the generated application context' failed: ") + e.what());
        } catch (...) {
          print_error_line("thread 'creating the generated application context' failed");
        }
      },
      CONTEXT_THREAD_STACK_SIZE, "context");
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (!context) {
    report_fatal_error("creating the generated application context failed");
    std::_Exit(CONTEXT_BUILD_FAILED_EXIT_CODE);
  }
  return std::move(*context);
}

Status setup_app(const AppHandle& app, const AppContext& context) {
  auto backend = setup_backend(app, BackendOptions{});
  if (!backend) fatal(backend.error());

  if (!context.default_window_icon) fatal("the application has no default window icon");
  TrayConfig tray;
  tray.id = "murmel";
  tray.menu = {{"show", "Show Main Window"}, {"quit", "Quit"}};
  tray.icon = *context.default_window_icon;
  tray.on_menu_event = [app](const std::string& id) { on_tray_menu_event(app, id); };
  tray.on_icon_event = [app](const TrayIconEvent& event) { on_tray_icon_event(app, event); };
  if (auto built = build_tray(std::move(tray)); !built) return built;

  WindowRef overlay = app->get_window("overlay");
  if (!overlay) fatal("the window \"overlay\" is missing");
  make_overlay_non_activating(*overlay);

  if (!backend->settings.silent_start.value_or(false)) {
    if (WindowRef main = app->get_window("main")) {
      if (auto shown = main->show(); !shown) fatal("cannot show the main window: " + shown.error());
    }
  }
  return {};
}

// Puts the installation's values where the pages read them
// (window.__MURMEL_INSTALLATION__) before their own scripts run.
std::string installation_page_script() {
  const Json values{{"updateFeed", update_feed_url()}};
  return "Object.defineProperty(window, \"__MURMEL_INSTALLATION__\", {value: Object.freeze(" + to_json_text(values) +
         ")});";
}

}  // namespace

void run() {
  AppBuilder builder;
  builder.plugins = app_plugins();
  builder.on_second_instance = on_second_instance;
  builder.setup = setup_app;
  builder.command_handler = dispatch_command;
  builder.page_script = installation_page_script();

  AppContext context = context_on_thread();
  auto app = build_app(std::move(builder), std::move(context), launch_arguments());
  if (!app) fatal("error while building the application: " + app.error());
  run_app(std::move(*app), on_run_event);
}

// The runtime of the asynchronous commands is the framework's task pool, built
// on first use; start-up itself needs none, so the entry goes straight to run.
int app_main(int argc, char** argv) {
  platform::install_crash_report();
  load_speech_toolkit();
  launch_arguments().assign(argv, argv + argc);
  run();
}

}  // namespace murmel
