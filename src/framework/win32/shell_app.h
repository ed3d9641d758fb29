// The Windows backend's application: its windows with one WebView2 view each,
// the page scheme served from the asset table, the page bridge, events to the
// pages, the run loop and the task runtime. build_app (app_builder.cpp) makes
// one and gives it the plugins; this class needs none of them.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "context/access_tables.h"
#include "context/app_config.h"
#include "framework/app.h"
#include "framework/builder.h"
#include "framework/plugins/page_events.h"
#include "framework/task_runtime.h"
#include "framework/win32/environment.h"
#include "framework/win32/window.h"

namespace murmel::win32 {

// The gate and the plugins, for one "plugin:..." call of a page.
using PluginCallFn =
    std::function<void(const std::string& name, const Json& args, const CallOrigin& origin, Responder respond)>;

// The scheme of the pages: the product's name in lower case ("app" without one).
std::string page_scheme(const ApplicationConfig& config);

class Win32App final : public App, public std::enable_shared_from_this<Win32App> {
 public:
  // `page_script` runs in every page after the bridge, before the page's own scripts.
  Win32App(AppContext context, WebViewEnvironment environment, CommandHandler commands, std::string page_script = {});
  ~Win32App() override;

  // Any thread.
  void emit(std::string_view event, const Json& payload) override;
  WindowRef get_window(std::string_view label) override { return find(label); }
  void exit(int code) override;
  void spawn_task(std::function<void()> job) override { tasks_.spawn(std::move(job)); }

  // Main thread, before the windows exist.
  void set_plugin_call(PluginCallFn call) { plugin_call_ = std::move(call); }
  void set_run_event_handler(RunEventFn handler) { on_run_event_ = std::move(handler); }

  // Main thread. Creates every window the configuration asks for, hidden, each
  // starting its view on its page.
  Status create_windows();
  // Runs the message loop until an exit request; answers the exit code.
  int run_loop();

  // Delivers an event to the bridge listeners and the page callbacks of one
  // window (`target`) or of every window (empty). Main thread.
  void deliver(const std::string& target, const std::string& event, const Json& payload);
  // Calls window["_" + handler](payload) in the page of `label`. Main thread.
  void call_page(const std::string& label, std::uint64_t handler, const Json& payload);

  std::shared_ptr<ShellWindow> find(std::string_view label);
  std::vector<std::shared_ptr<ShellWindow>> windows();
  // "<scheme>://localhost/<url>" of the window's definition.
  std::string page_url(const std::string& label) const;
  const std::string& origin() const { return origin_; }
  const AppContext& context() const { return context_; }
  const WebViewEnvironment& environment() const { return environment_; }
  const std::shared_ptr<EventHub>& events() const { return events_; }

 private:
  Status create_window(const WindowConfig& config);
  PageResponse serve(const std::string& path) const;
  void on_page_message(const std::string& label, const std::string& json);
  void open_elsewhere(const std::string& label, const std::string& uri);
  bool on_close_requested(const std::string& label);
  void on_destroyed(const std::string& label);
  void request_exit(int code);

  AppContext context_;
  WebViewEnvironment environment_;
  CommandHandler commands_;
  std::string page_script_;
  PluginCallFn plugin_call_;
  RunEventFn on_run_event_;
  std::string scheme_;
  std::string origin_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<ShellWindow>, std::less<>> windows_;
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  TaskRuntime tasks_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace murmel::win32
