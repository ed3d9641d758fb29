// The GTK 3 + WebKitGTK 4.1 application shell: builder, windows with one web
// view each, the page protocol, the page bridge, the tray and the
// single-instance facility. Everything here runs on the GTK main thread unless
// a function says otherwise.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/call.h"
#include "context/app_config.h"
#include "framework/app.h"
#include "framework/run_event.h"
#include "lib/json.h"
#include "lib/result.h"

namespace murmel::gtk {

using SetupFn = std::function<Status(const AppHandle&, const AppContext&)>;
using CommandFn = std::function<bool(const AppHandle&, Call&)>;
using RunEventFn = std::function<void(const AppHandle&, RunEvent&)>;
using SecondInstanceFn =
    std::function<void(const AppHandle&, const std::vector<std::string>&, const std::string&)>;

struct PluginRegistration {
  std::string name;
  Json options = Json::object();
};

struct AppBuilder {
  std::vector<PluginRegistration> plugins;  // in registration order
  SecondInstanceFn on_second_instance;       // set by the single-instance plugin
  SetupFn setup;
  CommandFn command_handler;
};

class ShellApp;

// Claims the single instance (a running instance gets this start's arguments
// and working directory, and this process ends with 0), initialises GTK and
// the web context. The windows are created when the event loop starts.
Result<std::shared_ptr<ShellApp>> build_app(AppBuilder builder, AppContext context,
                                            std::vector<std::string> args);

// Creates every window (hidden), runs the setup step ("Failed to setup app:
// {}" ends the program), then the event loop until an exit request.
[[noreturn]] void run_app(std::shared_ptr<ShellApp> app, RunEventFn on_run_event);

// --- tray -----------------------------------------------------------------

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::vector<TrayMenuItem> menu;  // display order
  Icon icon;
  std::function<void(const std::string& id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// Shows the tray icon for the life of the process.
Status build_tray(TrayConfig config);

// --- single instance ------------------------------------------------------

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// The listener of the first instance. Call on_second_start for each hand-over.
class SingleInstance {
 public:
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  ~SingleInstance();
  static Result<std::unique_ptr<SingleInstance>> listen(int fd, std::string socket_path);
  void set_handler(std::function<void(SecondStart)> handler) { handler_ = std::move(handler); }

 private:
  SingleInstance(int fd, std::string socket_path) : fd_(fd), socket_path_(std::move(socket_path)) {}
  static int on_readable(int fd, unsigned condition, void* self);
  int fd_;
  std::string socket_path_;  // unlinked on destruction; empty for an abstract socket
  unsigned source_ = 0;
  std::function<void(SecondStart)> handler_;
};

enum class InstanceClaim { First, HandedOver };

// Either this process becomes the first instance (`listener` set) or it handed
// `start` to the running one.
Result<InstanceClaim> claim_single_instance(const std::string& app_id, const SecondStart& start,
                                            std::unique_ptr<SingleInstance>& listener);

// Runs `job` on the main thread (now, if called there).
void run_on_main(std::function<void()> job);

}  // namespace murmel::gtk
