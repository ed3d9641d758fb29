#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>

#include "framework/bridge.h"
#include "framework/gtk/bridge_script.h"
#include "framework/gtk/shell.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/registry.h"
#include "framework/task_runtime.h"
#include "lib/guard.h"

namespace murmel::gtk {

std::uint64_t x11_window_id(GtkWidget* widget);

namespace {

constexpr const char* kScheme = "murmel";
constexpr const char* kOrigin = "murmel://localhost";

// Automation is allowed only when the environment asks for it (WebDriver).
bool automation_requested() {
  const char* v = std::getenv("MURMEL_AUTOMATION");
  return v && std::string(v) == "1";
}

// Every job run_on_main takes runs here, guarded.
gboolean invoke_job(gpointer data) {
  guarded("main-thread job failed", *static_cast<std::function<void()>*>(data));
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

template <class F>
auto on_main_sync(F f) -> decltype(f()) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  std::packaged_task<decltype(f())()> task(std::move(f));
  auto result = task.get_future();
  auto shared = std::make_shared<decltype(task)>(std::move(task));
  run_on_main([shared] { (*shared)(); });
  return result.get();
}

struct GObjectUnref {
  void operator()(gpointer p) const { if (p) g_object_unref(p); }
};

}  // namespace

void run_on_main(std::function<void()> job) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, invoke_job, new std::function<void()>(std::move(job)),
                             delete_job);
}

class ShellWindow final : public Window {
 public:
  ShellWindow(std::string label) : label_(std::move(label)) {}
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
  ShellApp(AppBuilder builder, AppContext context)
      : builder_(std::move(builder)), context_(std::move(context)), automation_(automation_requested()) {}

  void emit(std::string_view event, const Json& payload) override {
    std::weak_ptr<ShellApp> weak = weak_from_this();
    run_on_main([weak, event = std::string(event), payload] {
      if (auto self = weak.lock()) deliver_event(self->access_, *self->events_, "", event, payload);
    });
  }

  WindowRef get_window(std::string_view label) override { return find_window(label); }

  void exit(int code) override {
    std::weak_ptr<ShellApp> weak = weak_from_this();
    run_on_main([weak, code] {
      if (auto self = weak.lock()) self->request_exit(code);
    });
  }

  void spawn_task(std::function<void()> job) override { tasks_.spawn(std::move(job)); }

  // --- main thread ---------------------------------------------------------

  void init_web_context() {
    web_context_.reset(webkit_web_context_new());
    webkit_web_context_register_uri_scheme(web_context_.get(), kScheme, &ShellApp::on_scheme_request, this, nullptr);
    if (automation_) {
      webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
      g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_automation_started)), this);
    }
  }

  void create_windows() {
    for (const WindowConfig& config : context_.config.windows)
      if (config.create) create_window(config);
  }

  void run(RunEventFn on_run_event) {
    on_run_event_ = std::move(on_run_event);
    create_windows();
    if (builder_.setup) {
      if (auto set_up = builder_.setup(shared_from_this(), context_); !set_up) {
        std::fprintf(stderr, "Failed to setup app: %s\n", set_up.error().c_str());
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    gtk_main();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exit_code_);
  }

  void on_second_start(SecondStart start) {
    if (builder_.on_second_instance) builder_.on_second_instance(shared_from_this(), start.args, start.cwd);
  }

  // The gate, the built-in modules and the builder's plugins; built once the
  // handle exists.
  Status init_plugins() {
    std::weak_ptr<ShellApp> weak = weak_from_this();
    access_.window = [weak](const std::string& label) -> GtkWindow* {
      auto self = weak.lock();
      auto window = self ? self->find_window(label) : nullptr;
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

  std::string page_url(const std::string& label) const {
    for (const WindowConfig& w : context_.config.windows)
      if (w.label == label) return std::string(kOrigin) + "/" + w.url;
    return std::string(kOrigin) + "/";
  }

  const AppContext& context() const { return context_; }
  std::unique_ptr<SingleInstance> single_instance_;

 private:
  std::vector<std::shared_ptr<ShellWindow>> windows_snapshot() {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    std::vector<std::shared_ptr<ShellWindow>> out;
    for (const auto& [label, w] : windows_) out.push_back(w);
    return out;
  }

  std::shared_ptr<ShellWindow> find_window(std::string_view label) {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  void request_exit(int code) {
    if (exiting_) return;
    exiting_ = true;
    RunEvent event = ExitRequested{code};
    if (on_run_event_) on_run_event_(shared_from_this(), event);
    exit_code_ = code;
    gtk_main_quit();
  }

  void create_window(const WindowConfig& config) {
    auto window = std::make_shared<ShellWindow>(config.label);
    GtkWidget* gw = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(gw);
    gtk_window_set_title(w, config.title.c_str());
    gtk_window_set_default_size(w, int(config.width), int(config.height));
    gtk_window_set_resizable(w, config.resizable);
    // A fixed-size window takes its size from its content, not the default size.
    if (!config.resizable) gtk_widget_set_size_request(gw, int(config.width), int(config.height));
    gtk_window_set_decorated(w, config.decorations);
    gtk_window_set_keep_above(w, config.alwaysOnTop);
    // GTK has no getter for it; read until the window manager reports the state.
    if (config.alwaysOnTop) g_object_set_data(G_OBJECT(gw), "murmel-keep-above", GINT_TO_POINTER(1));
    gtk_window_set_keep_below(w, config.alwaysOnBottom);
    gtk_window_set_skip_taskbar_hint(w, config.skipTaskbar);
    gtk_window_set_skip_pager_hint(w, config.skipTaskbar);
    gtk_window_set_deletable(w, config.closable);
    // A window is shown without taking the focus; set_focus presents it.
    gtk_window_set_focus_on_map(w, FALSE);
    if (!config.focusable) gtk_window_set_accept_focus(w, FALSE);
    if (!config.shadow && !config.decorations) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (config.transparent) {
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(gw)))
        gtk_widget_set_visual(gw, visual);
      gtk_widget_set_app_paintable(gw, TRUE);
    }
    if (const auto& icon = context_.default_window_icon) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                   icon->height, icon->width * 4, nullptr, nullptr);
      gtk_window_set_icon(w, pixbuf);
      g_object_unref(pixbuf);
    }

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(BRIDGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, BRIDGE_HANDLER_NAME, nullptr);
    // The handler finds its window by label, so a closed window's late calls are refused.
    auto* route = new CallRoute{weak_from_this(), config.label};
    g_signal_connect_data(ucm, "script-message-with-reply-received::murmel", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_page_call)),
                          route, [](gpointer p, GClosure*) { delete static_cast<CallRoute*>(p); }, GConnectFlags(0));

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                              "user-content-manager", ucm, "is-controlled-by-automation",
                                              gboolean(automation_), nullptr));
    g_object_unref(ucm);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_javascript(settings, !config.javascriptDisabled);
    if (config.backgroundColor) {
      const Rgba& c = *config.backgroundColor;
      GdkRGBA rgba{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0};
      webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
    }
    gtk_container_add(GTK_CONTAINER(gw), view);
    gtk_widget_show(view);

    window->window_ = gw;
    window->view_ = WEBKIT_WEB_VIEW(view);
    auto* label_copy = new std::string(config.label);
    g_signal_connect_data(gw, "delete-event", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_delete_event)), this, nullptr,
                          GConnectFlags(0));
    g_signal_connect_data(gw, "destroy", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_window_destroyed)), label_copy,
                          nullptr, GConnectFlags(0));
    g_object_set_data_full(G_OBJECT(gw), "murmel-label", label_copy,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    g_object_set_data(G_OBJECT(gw), "murmel-app", this);
    // WebDriver closes its windows through the view's close request.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), gw);
    // The windows only ever show our own pages; links elsewhere go to the system's opener.
    auto* policy_route = new CallRoute{weak_from_this(), config.label};
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_decide_policy)), policy_route,
                          [](gpointer p, GClosure*) { delete static_cast<CallRoute*>(p); }, GConnectFlags(0));

    gtk_widget_realize(gw);
    window->xid_ = x11_window_id(gw);
    {
      std::lock_guard<std::mutex> lock(windows_mutex_);
      windows_[config.label] = window;
    }
    const std::string uri = std::string(kOrigin) + "/" + config.url;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    if (config.visible) gtk_widget_show(gw);
  }

  struct CallRoute {
    std::weak_ptr<ShellApp> app;
    std::string label;
  };

  static gboolean on_delete_event(GtkWidget* widget, GdkEvent*, gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    const auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(widget), "murmel-label"));
    RunEvent event = CloseRequested{label ? *label : std::string()};
    if (self->on_run_event_) self->on_run_event_(self->shared_from_this(), event);
    return std::get<CloseRequested>(event).prevented ? TRUE : FALSE;
  }

  static void on_window_destroyed(GtkWidget* widget, gpointer) {
    auto* self = static_cast<ShellApp*>(g_object_get_data(G_OBJECT(widget), "murmel-app"));
    const auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(widget), "murmel-label"));
    if (!self || !label) return;
    std::shared_ptr<ShellWindow> window;
    {
      std::lock_guard<std::mutex> lock(self->windows_mutex_);
      auto it = self->windows_.find(*label);
      if (it == self->windows_.end()) return;
      window = it->second;
      self->windows_.erase(it);
    }
    window->window_ = nullptr;
    window->view_ = nullptr;
    window->xid_ = 0;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = self->context_.assets ? serve_asset(*self->context_.assets, path ? path : "", kOrigin)
                                        : Result<AssetResponse>(fail("asset not found: no asset table"));
    if (!served) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(served->body.size()));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", served->allow_origin.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static bool is_own_page(const std::string& uri) {
    const std::string origin = kOrigin;
    return uri == origin || uri.rfind(origin + "/", 0) == 0;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_own_page(uri) || uri == "about:blank"))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    // A link the user clicked (or a new window it asked for) opens outside,
    // within the opener's own scope.
    auto* route = static_cast<CallRoute*>(data);
    auto self = route->app.lock();
    if (self && self->plugins_->open_js_links_on_click &&
        (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                 webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)) {
      Json args = Json::object();
      args["url"] = uri;
      const CallOrigin origin{route->label, route->label, true, self->page_url(route->label)};
      handle_plugin_call(*self->plugins_, "plugin:opener|open_url", args, origin, [](CallAnswer) {});
    }
    return TRUE;
  }

  static gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
    auto* route = static_cast<CallRoute*>(data);
    webkit_script_message_reply_ref(reply);
    // Answers travel to the main thread and are made in the message's own JS
    // context; the reply keeps its page's channel and does nothing once that
    // page is gone.
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    auto deliver = [reply, js](CallAnswer answer) {
      run_on_main([reply, js, text = answer_envelope(answer)] {
        JSCValue* value = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
      });
    };
    gchar* json = jsc_value_to_json(message, 0);
    auto parsed = parse_page_message(json ? json : "");
    g_free(json);
    if (!parsed) {
      deliver(answer_error(parsed.error()));
      return TRUE;
    }
    auto self = route->app.lock();
    std::shared_ptr<ShellWindow> window = self ? self->find_window(route->label) : nullptr;
    if (!self || !window) {
      deliver(answer_error("Command " + parsed->command + " was called from a closed window"));
      return TRUE;
    }
    // Only our own pages reach the back end (navigation elsewhere is refused
    // before it starts, so the view's address is the calling page's).
    const char* view_uri = window->view_ ? webkit_web_view_get_uri(window->view_) : nullptr;
    if (!is_own_page(view_uri ? view_uri : "")) {
      deliver(answer_error("Command " + parsed->command + " not allowed by ACL"));
      return TRUE;
    }
    Call call;
    call.command = parsed->command;
    call.args = std::move(parsed->args);
    call.window = window;
    call.respond = answer_once(call.command, deliver);
    route_call(
        self, call,
        [&](const AppHandle& app, Call& c) {
          return self->builder_.command_handler ? self->builder_.command_handler(app, c) : false;
        },
        [&](Call& c) {
          const Json* args = std::get_if<Json>(&c.args);
          const CallOrigin origin{route->label, route->label, true, self->page_url(route->label)};
          handle_plugin_call(*self->plugins_, c.command, args ? *args : Json::object(), origin, c.respond);
        });
    return TRUE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    const SemVer& v = self->context_.package.version;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_.config.productName.c_str());
    webkit_application_info_set_version(info, guint64(v.major), guint64(v.minor), guint64(v.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(MURMEL_GUARDED(&ShellApp::on_automation_create_view)), self);
  }

  // The session drives the existing windows; it gets the main view.
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<ShellApp*>(data);
    auto main = self->find_window("main");
    return main ? main->view_ : nullptr;
  }

  AppBuilder builder_;
  AppContext context_;
  bool automation_;
  std::unique_ptr<PluginContext> plugins_;  // the command gate and the plugins
  ShellAccess access_;                      // what the toolkit's plugins reach of the shell
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  std::unique_ptr<WebKitWebContext, GObjectUnref> web_context_;
  RunEventFn on_run_event_;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<ShellWindow>> windows_;
  TaskRuntime tasks_;
  int exit_code_ = 0;
  bool exiting_ = false;
};

}  // namespace murmel::gtk

namespace murmel {

using gtk::ShellApp;

Result<AppHandle> build_app(AppBuilder builder, AppContext context, std::vector<std::string> args) {
  std::unique_ptr<gtk::SingleInstance> listener;
  const bool single_instance = std::any_of(builder.plugins.begin(), builder.plugins.end(),
                                           [](const PluginRegistration& p) { return p.name == "single-instance"; });
  if (single_instance) {
    char cwd[4096];
    gtk::SecondStart start{std::move(args), getcwd(cwd, sizeof cwd) ? cwd : ""};
    auto claim = gtk::claim_single_instance(context.config.identifier, start, listener);
    if (!claim) return fail(claim.error());
    if (*claim == gtk::InstanceClaim::HandedOver) {
      std::fflush(stdout);
      std::_Exit(0);
    }
  }
  g_set_prgname(context.package.crate_name.c_str());
  g_set_application_name(context.config.productName.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  auto app = std::make_shared<ShellApp>(std::move(builder), std::move(context));
  app->init_web_context();
  if (auto plugins = app->init_plugins(); !plugins) return fail(plugins.error());
  if (listener) {
    std::weak_ptr<ShellApp> weak = app;
    listener->set_handler([weak](gtk::SecondStart start) {
      if (auto self = weak.lock()) self->on_second_start(std::move(start));
    });
    app->single_instance_ = std::move(listener);
  }
  return app;
}

void run_app(AppHandle app, RunEventFn on_run_event) {
  std::static_pointer_cast<ShellApp>(app)->run(std::move(on_run_event));
  std::_Exit(0);
}

}  // namespace murmel
