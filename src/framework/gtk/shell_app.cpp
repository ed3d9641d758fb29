// The application handle's life: built with the builder's plugins, the
// windows created when the event loop starts, the setup step, the event loop
// and the exit.
#include "framework/gtk/shell_app.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "lib/console.h"
#include "lib/guard.h"
#include "platform/process_end.h"

namespace murmel::gtk {

namespace {

// Every job run_on_main takes runs here, guarded.
gboolean invoke_job(gpointer data) {
  guarded("main-thread job failed", *static_cast<std::function<void()>*>(data));
  // One run per job: G_SOURCE_CONTINUE would make GLib call it again.
  return G_SOURCE_REMOVE;
}

// GLib calls this destroy notify once it is done with the job, so invoke_job must not free it.
void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> job) {
  // The job moves to the heap because, off the main thread, it is queued and outlives this call.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, invoke_job, new std::function<void()>(std::move(job)),
                             delete_job);
}

ShellApp::ShellApp(AppBuilder builder, AppContext context)
    : builder_(std::move(builder)), context_(std::move(context)), automation_(automation_requested()) {}

// The event name and payload are copied into the job, since the caller's view may be gone when it
// runs. The weak pointer keeps a queued event from prolonging the app's life; if the app is gone,
// the event is dropped.
void ShellApp::emit(std::string_view event, const Json& payload) {
  std::weak_ptr<ShellApp> weak = weak_from_this();
  run_on_main([weak, event = std::string(event), payload] {
    if (auto self = weak.lock()) deliver_event(self->access_, *self->events_, "", event, payload);
  });
}

void ShellApp::exit(int code) {
  std::weak_ptr<ShellApp> weak = weak_from_this();
  run_on_main([weak, code] {
    if (auto self = weak.lock()) self->request_exit(code);
  });
}

void ShellApp::init_web_context() {
  web_context_.reset(webkit_web_context_new());
  webkit_web_context_register_uri_scheme(web_context_.get(), SCHEME, MURMEL_GUARDED(&ShellApp::on_scheme_request),
                                         this, nullptr);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started",
                     G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_automation_started)), this);
  }
}

// The exit callback is stored first, so it is in place for any exit asked for later. Windows come
// before the setup step, which can therefore look them up by label. A failed setup ends the
// process with code 1 before the loop starts.
void ShellApp::run(RunEventFn on_run_event) {
  on_run_event_ = std::move(on_run_event);
  create_windows();
  if (builder_.setup) {
    if (auto set_up = builder_.setup(shared_from_this(), context_); !set_up) {
      print_error_line("Failed to setup app: " + set_up.error());
      platform::end_process(1);
    }
  }
  gtk_main();
  // request_exit stores the code before it stops the loop.
  platform::end_process(exit_code_);
}

void ShellApp::on_second_start(SecondStart start) {
  if (builder_.on_second_instance) builder_.on_second_instance(shared_from_this(), start.args, start.cwd);
}

// Needs a handle already held by a shared_ptr, so the constructor cannot do this. The lookups
// capture it weakly because access_ is a member: a strong capture would keep the app alive through
// itself. They are filled in before toolkit_plugins receives access_.
Status ShellApp::init_plugins() {
  std::weak_ptr<ShellApp> weak = weak_from_this();
  access_.window = [weak](const std::string& label) -> GtkWindow* {
    auto self = weak.lock();
    auto window = self ? self->find_window(label) : nullptr;
    // Null for an unknown label and also for a known window without a toolkit widget.
    return window && window->window_ ? GTK_WINDOW(window->window_) : nullptr;
  };
  access_.view = [weak](const std::string& label) -> WebKitWebView* {
    auto self = weak.lock();
    auto window = self ? self->find_window(label) : nullptr;
    return window ? window->view_ : nullptr;
  };
  access_.labels = [weak] {
    std::vector<std::string> labels;
    if (auto self = weak.lock())
      for (const auto& window : self->windows_snapshot()) labels.push_back(window->label());
    return labels;
  };
  access_.default_icon = context_.default_window_icon;
  auto made = make_plugin_context(shared_from_this(), builder_.plugins, toolkit_plugins(access_));
  if (!made) return fail(made.error());
  plugins_ = std::move(*made);
  register_shell_modules(*plugins_, access_, events_);
  return {};
}

std::string ShellApp::page_url(const std::string& label) const {
  for (const WindowConfig& w : context_.config.windows)
    if (w.label == label) return std::string(ORIGIN) + "/" + w.url;
  return std::string(ORIGIN) + "/";
}

// Copies the references under the lock, so callers can iterate without holding it while the map
// changes.
std::vector<std::shared_ptr<ShellWindow>> ShellApp::windows_snapshot() {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  std::vector<std::shared_ptr<ShellWindow>> out;
  for (const auto& [label, w] : windows_) out.push_back(w);
  return out;
}

std::shared_ptr<ShellWindow> ShellApp::find_window(std::string_view label) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second;
}

// The flag is set before the callback, so an exit requested from inside it returns at once and the
// first code wins: exit(2) followed by exit(0) ends with 2.
void ShellApp::request_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  RunEvent event = ExitRequested{code};
  if (on_run_event_) on_run_event_(shared_from_this(), event);
  withdraw_tray();
  exit_code_ = code;
  gtk_main_quit();
}

}  // namespace murmel::gtk

namespace murmel {

using gtk::ShellApp;

// The instance claim comes before GTK starts, so a second start hands over its arguments and ends
// without opening the display.
Result<AppHandle> build_app(AppBuilder builder, AppContext context, std::vector<std::string> args) {
  std::unique_ptr<gtk::SingleInstance> listener;
  const bool single_instance = std::any_of(builder.plugins.begin(), builder.plugins.end(),
                                           [](const PluginRegistration& p) { return p.name == "single-instance"; });
  if (single_instance) {
    char cwd[4096];
    // If getcwd fails, the hand-over carries an empty directory.
    gtk::SecondStart start{std::move(args), getcwd(cwd, sizeof cwd) ? cwd : ""};
    auto claim = gtk::claim_single_instance(context.config.identifier, start, listener);
    if (!claim) return fail(claim.error());
    if (*claim == gtk::InstanceClaim::HandedOver) {
      platform::end_process(0);
    }
  }
  // GDK derives the window class from the program name during initialisation, so this precedes
  // gtk_init_check. Both names are read before `context` is moved into the app.
  g_set_prgname(context.package.crate_name.c_str());
  g_set_application_name(context.config.productName.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto app = std::make_shared<ShellApp>(std::move(builder), std::move(context));
  app->init_web_context();
  if (auto plugins = app->init_plugins(); !plugins) return fail(plugins.error());
  if (listener) {
    // The app will own the listener, so a strong capture in its handler would form a cycle.
    std::weak_ptr<ShellApp> weak = app;
    listener->set_handler([weak](gtk::SecondStart start) {
      if (auto self = weak.lock()) self->on_second_start(std::move(start));
    });
    app->single_instance_ = std::move(listener);
  }
  return app;
}

// The unchecked downcast relies on the handle coming from build_app, which creates a ShellApp.
void run_app(AppHandle app, RunEventFn on_run_event) {
  std::static_pointer_cast<ShellApp>(app)->run(std::move(on_run_event));
}

}  // namespace murmel
