// build_app and run_app (framework/builder.h) on Windows: COM and the main
// thread, the single instance, the WebView2 environment, the plugins; then the
// windows, the setup step and the message loop.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>

#include "framework/builder.h"
#include "framework/win32/com.h"
#include "framework/win32/main_thread.h"
#include "framework/win32/shell_app.h"
#include "framework/win32/shell_plugins.h"
#include "framework/win32/tray_icon.h"
#include "platform/process_end.h"
#include "platform/windows/single_instance.h"

namespace murmel {

namespace {

// Start-up state that run_app needs and the App interface does not carry.
struct Startup {
  SetupFn setup;
  std::unique_ptr<PluginContext> plugins;
  std::unique_ptr<platform::win32::InstanceListener> instance;
};

Startup& startup() {
  static Startup s;
  return s;
}

bool registers(const AppBuilder& builder, const std::string& plugin) {
  for (const auto& p : builder.plugins)
    if (p.name == plugin) return true;
  return false;
}

// %LOCALAPPDATA%\<identifier>\EBWebView: the browser's profile beside the
// program's other per-machine data (the program's own folder may not be writable).
std::wstring default_user_data_folder(const std::string& identifier) {
  PWSTR local = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)))
    out = (std::filesystem::path(local) / win32::widen(identifier) / L"EBWebView").native();
  CoTaskMemFree(local);
  return out;
}

}  // namespace

Result<AppHandle> build_app(AppBuilder builder, AppContext context, std::vector<std::string> args) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com)) return fail("COM could not be started: " + win32::hresult_text(com));
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  win32::init_main_thread();

  // A later start hands its arguments over on the listener's thread; they
  // reach the application on the main thread once it exists.
  auto app_slot = std::make_shared<std::weak_ptr<win32::Win32App>>();
  if (registers(builder, "single-instance")) {
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    auto on_second = builder.on_second_instance;
    auto claim = platform::win32::claim_single_instance(
        context.config.identifier, {args, win32::narrow(cwd)},
        [app_slot, on_second](platform::win32::SecondStart start) {
          win32::run_on_main([app_slot, on_second, start = std::move(start)] {
            if (auto app = app_slot->lock(); app && on_second) on_second(app, start.args, start.cwd);
          });
        },
        startup().instance);
    if (!claim) return fail(claim.error());
    if (*claim == platform::win32::InstanceClaim::HandedOver) {
      platform::end_process(0);
    }
  }

  const std::string scheme = win32::page_scheme(context.config);
  win32::EnvironmentSetup setup{win32::widen(scheme), win32::widen(scheme + "://localhost"),
                                default_user_data_folder(context.config.identifier)};
  auto environment = win32::start_environment(setup);
  if (!environment) return fail(environment.error());

  auto app = std::make_shared<win32::Win32App>(std::move(context), std::move(*environment), builder.command_handler,
                                               std::move(builder.page_script));
  *app_slot = app;
  auto plugins = make_plugin_context(app, builder.plugins, win32::toolkit_plugins());
  if (!plugins) return fail(plugins.error());
  win32::register_shell_modules(**plugins, app);
  PluginContext* gate = plugins->get();
  app->set_plugin_call([gate](const std::string& name, const Json& call_args, const CallOrigin& origin,
                              Responder respond) { handle_plugin_call(*gate, name, call_args, origin, respond); });
  startup().plugins = std::move(*plugins);  // for the life of the process
  startup().setup = std::move(builder.setup);
  return AppHandle(app);
}

void run_app(AppHandle handle, RunEventFn on_run_event) {
  auto app = std::dynamic_pointer_cast<win32::Win32App>(handle);
  app->set_run_event_handler(std::move(on_run_event));
  if (auto made = app->create_windows(); !made) {
    report_fatal_error("error while creating the windows: " + made.error());
    platform::end_process(1);
  }
  if (startup().setup) {
    if (auto set_up = startup().setup(handle, app->context()); !set_up) {
      report_fatal_error("Failed to setup app: " + set_up.error());
      win32::withdraw_tray();
      platform::end_process(1);
    }
  }
  platform::end_process(app->run_loop());
}

}  // namespace murmel
