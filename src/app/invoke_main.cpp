// The headless host's start-up: the same back end as the program's, without
// the tray and the windows, and without the threads that need a display when
// there is none. Its end (end of input, or the session's end) runs the
// program's clean-up.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_main.h"
#include "app/setup_backend.h"
#include "commands/dispatcher.h"
#include "framework/headless/headless_app.h"
#include "lib/console.h"
#include "platform/crash_report.h"
#include "shell/lifecycle.h"

namespace murmel {

namespace {

Status setup_headless(const AppHandle& app, const AppContext&) {
  const char* display = std::getenv("DISPLAY");
  BackendOptions options;
  options.start_buffer_flush_thread = display && *display;
  options.start_key_listener_thread = display && *display;
  if (!options.start_buffer_flush_thread)
    print_error_line("murmel-invoke: no display, buffer_flush_thread not started");
  if (!options.start_key_listener_thread)
    print_error_line("murmel-invoke: no display, key_listener_thread not started");
  if (auto started = setup_backend(app, options); !started) return fail(started.error());
  return {};
}

}  // namespace

void invoke_main(int argc, char** argv) {
  platform::install_crash_report();
  load_speech_toolkit();
  AppBuilder builder;
  builder.setup = setup_headless;
  builder.command_handler = dispatch_command;
  run_headless(std::move(builder), "murmel-invoke", std::vector<std::string>(argv + 1, argv + argc),
               on_run_event);
}

}  // namespace murmel
