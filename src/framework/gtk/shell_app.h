// The GTK application handle and its windows, shared by the files of one
// concern each: shell_app.cpp (the handle's life: plugins, setup step, event
// loop, exit), shell_window.cpp (building a window and its view),
// scheme_serving.cpp (the page protocol), navigation_policy.cpp (which pages a
// view may show), page_calls.cpp (a page's call into the back end) and
// automation.cpp (WebDriver sessions). Main thread only, unless a member says
// otherwise.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/gtk/owned_gobject.h"
#include "framework/gtk/shell.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/registry.h"
#include "framework/task_runtime.h"
#include "lib/owned.h"

namespace murmel::gtk {

// The scheme the pages are served under, and their origin.
inline constexpr const char* SCHEME = "murmel";
inline constexpr const char* ORIGIN = "murmel://localhost";

// Runs f on the main thread and waits for its answer (at once when called there).
template <class F>
auto on_main_sync(F f) -> decltype(f()) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  auto shared = std::make_shared<decltype(task)>(std::move(task));
  run_on_main([shared] { (*shared)(); });
  return result.get();
}

class ShellWindow final : public Window {
 public:
  explicit ShellWindow(std::string label) : label_(std::move(label)) {}
  std::string label() const override { return label_; }

  Status show() override { return with_window([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
  Status hide() override { return with_window([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }
  Status unminimize() override { return with_window(gtk_window_deiconify); }
  // Presenting raises the window and asks the window manager for the focus.
  Status set_focus() override { return with_window(gtk_window_present); }
  bool make_non_activating() override {
    return on_main_sync([this] {
      if (!window_) return false;
      // GDK rewrites WM_HINTS on every map from these flags, so they are set
      // here rather than on the X window behind its back.
      gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
      return true;
    });
  }
  std::optional<std::uint64_t> native_handle() const override {
    const std::uint64_t xid = xid_.load();
    if (xid == 0) return std::nullopt;
    return xid;
  }

  // Main thread only.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::atomic<std::uint64_t> xid_{0};

  // Runs `op` on the toolkit window on the main thread.
  template <class Op>
  Status with_window(Op op) {
    return on_main_sync([this, op]() -> Status {
      if (!window_) return fail("window destroyed");
      op(GTK_WINDOW(window_));
      return {};
    });
  }

 private:
  std::string label_;
};

class ShellApp final : public App, public std::enable_shared_from_this<ShellApp> {
 public:
  ShellApp(AppBuilder builder, AppContext context);

  // Any thread.
  void emit(std::string_view event, const Json& payload) override;
  WindowRef get_window(std::string_view label) override { return find_window(label); }
  void exit(int code) override;
  void spawn_task(std::function<void()> job) override { tasks_.spawn(std::move(job)); }

  void init_web_context();
  // The gate, the built-in modules and the builder's plugins; built once the
  // handle exists.
  Status init_plugins();
  [[noreturn]] void run(RunEventFn on_run_event);
  void on_second_start(SecondStart start);

  std::unique_ptr<SingleInstance> single_instance_;

 private:
  // A view's page calls and navigation requests find their window by label,
  // so a closed window's late ones are refused.
  struct CallRoute {
    std::weak_ptr<ShellApp> app;
    std::string label;
  };

  std::vector<std::shared_ptr<ShellWindow>> windows_snapshot();
  std::shared_ptr<ShellWindow> find_window(std::string_view label);
  std::string page_url(const std::string& label) const;
  void request_exit(int code);

  // shell_window.cpp
  void create_windows();
  void create_window(const WindowConfig& config);
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data);
  static void on_window_destroyed(GtkWidget* widget, gpointer);

  // scheme_serving.cpp
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  // navigation_policy.cpp
  static bool is_own_page(const std::string& uri);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);

  // page_calls.cpp
  static gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data);

  // automation.cpp
  static bool automation_requested();
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);

  AppBuilder builder_;
  AppContext context_;
  bool automation_;
  std::unique_ptr<PluginContext> plugins_;  // the command gate and the plugins
  ShellAccess access_;                      // what the toolkit's plugins reach of the shell
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  Owned<WebKitWebContext, void (*)(gpointer)> web_context_{nullptr, g_object_unref};
  WebKitWebView* first_view_ = nullptr;  // its window owns it; windows are built once, at start
  RunEventFn on_run_event_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;
  TaskRuntime tasks_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace murmel::gtk
