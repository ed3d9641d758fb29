/*
 * Joins the configured windows, their web views and the application's commands in one object
 * driven by the main thread's message loop. A page's message enters at on_page_message, is routed
 * to the command handler or the plugin call, and its answer returns through run_on_main to the
 * window then found under the same label; deliver and call_page push data to pages unasked. The
 * window map is shared under windows_mutex_. The object must be owned by a shared_ptr before
 * windows are made or events emitted, because hooks and queued jobs reach it through
 * weak_from_this.
 */
#include "framework/win32/shell_app.h"

#include <cctype>
#include <cstdlib>

#include "context/asset_table.h"
#include "framework/bridge.h"
#include "framework/win32/bridge_script.h"
#include "framework/win32/error_box.h"
#include "framework/win32/main_thread.h"
#include "framework/win32/tray_icon.h"
#include "lib/console.h"

namespace murmel::win32 {

namespace {

// Any value other than exactly "1" leaves the developer tools off.
bool devtools_allowed() {
  const char* v = std::getenv("MURMEL_DEVTOOLS");
  return v && std::string(v) == "1";
}

}  // namespace

std::string page_scheme(const ApplicationConfig& config) {
  std::string scheme;
  for (unsigned char c : config.productName)
    if (std::isalnum(c)) scheme += char(std::tolower(c));
  // A URL scheme must begin with a letter. "My App 2" becomes "myapp2", while "2Fast" would become
  // "2fast" and so falls back to "app", as does a name with no usable characters.
  return scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])) ? "app" : scheme;
}

// Members are initialized in the order of their declaration: scheme_ reads context_ and origin_
// reads scheme_, so the class must keep declaring them in that order. The `context` parameter is
// already moved from by then, hence context_.config.
Win32App::Win32App(AppContext context, WebViewEnvironment environment, CommandHandler commands,
                   std::string page_script)
    : context_(std::move(context)),
      environment_(std::move(environment)),
      commands_(std::move(commands)),
      page_script_(std::move(page_script)),
      scheme_(page_scheme(context_.config)),
      origin_(scheme_ + "://localhost") {}

// By now the weak pointers in the window hooks have expired, so a hook fired while the windows go
// does not call back into this object and try to take the mutex again.
Win32App::~Win32App() {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  windows_.clear();
}

void Win32App::emit(std::string_view event, const Json& payload) {
  std::weak_ptr<Win32App> weak = weak_from_this();
  // The event name is copied because the view may refer to text that is gone when the job runs.
  // The weak pointer lets a queued job find the application ended and do nothing, instead of
  // prolonging its life.
  run_on_main([weak, event = std::string(event), payload] {
    if (auto self = weak.lock()) self->deliver("", event, payload);
  });
}

void Win32App::exit(int code) {
  std::weak_ptr<Win32App> weak = weak_from_this();
  // PostQuitMessage in request_exit acts on the queue of the calling thread, so the request has to
  // reach the thread that runs the loop.
  run_on_main([weak, code] {
    if (auto self = weak.lock()) self->request_exit(code);
  });
}

// Answers a shared pointer, so the window stays valid for the caller even if on_destroyed removes
// it from the map meanwhile.
std::shared_ptr<ShellWindow> Win32App::find(std::string_view label) {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Copies the pointers so that callers can walk the windows without holding the lock; deliver calls
// into views and must not do that under it.
std::vector<std::shared_ptr<ShellWindow>> Win32App::windows() {
  std::lock_guard<std::mutex> lock(windows_mutex_);
  std::vector<std::shared_ptr<ShellWindow>> out;
  for (const auto& [label, window] : windows_) out.push_back(window);
  return out;
}

std::string Win32App::page_url(const std::string& label) const {
  for (const WindowConfig& w : context_.config.windows)
    if (w.label == label) return origin_ + "/" + w.url;
  return origin_ + "/";
}

// Stops at the first failure and leaves the windows made before it in the map.
Status Win32App::create_windows() {
  for (const WindowConfig& config : context_.config.windows)
    if (config.create)
      if (auto made = create_window(config); !made) return made;
  return {};
}

Status Win32App::create_window(const WindowConfig& config) {
  // The windows belong to this object and keep these hooks, so a shared pointer in a hook would
  // form a cycle and neither side would be released.
  std::weak_ptr<Win32App> weak = weak_from_this();
  WindowHooks hooks;
  hooks.close_requested = [weak](const std::string& label) {
    auto self = weak.lock();
    // True lets the window close, which is also the answer once the application is gone.
    return self ? self->on_close_requested(label) : true;
  };
  hooks.destroyed = [weak](const std::string& label) {
    if (auto self = weak.lock()) self->on_destroyed(label);
  };
  hooks.session_ending = [weak] {
    if (auto self = weak.lock()) self->request_exit(0);
  };
  auto window = ShellWindow::create(config, context_.default_window_icon, std::move(hooks));
  if (!window) return fail(window.error());

  WebViewSettings settings;
  settings.scheme = widen(scheme_);
  settings.origin = widen(origin_);
  settings.url = widen(page_url(config.label));
  settings.bridge_script = BRIDGE_SCRIPT;
  if (!page_script_.empty()) settings.bridge_script += L"\n" + widen(page_script_);
  settings.scripts_enabled = !config.javascriptDisabled;
  settings.devtools = devtools_allowed();
  settings.zoom_keys = config.zoomHotkeysEnabled;
  if (config.backgroundColor) {
    const Rgba& c = *config.backgroundColor;
    settings.background = webview2::COREWEBVIEW2_COLOR{c.alpha, c.red, c.green, c.blue};
  }
  PageHooks page;
  page.serve = [weak](const std::string& path) {
    auto self = weak.lock();
    return self ? self->serve(path) : PageResponse{503, "Service Unavailable", {}, {}};
  };
  // A copy of its own, because the page hooks outlive this call and must not depend on the
  // `config` reference.
  const std::string label = config.label;
  page.on_message = [weak, label](const std::string& json) {
    if (auto self = weak.lock()) self->on_page_message(label, json);
  };
  page.open_elsewhere = [weak, label](const std::string& uri) {
    if (auto self = weak.lock()) self->open_elsewhere(label, uri);
  };
  // A window that cannot show its page says why, outside the runtime's callback.
  auto view = WebView::create(environment_, (*window)->hwnd(), std::move(settings), std::move(page),
                              [label](const Status& ready) {
                                if (!ready)
                                  run_on_main([text = "window " + label + ": " + ready.error()] { tell_the_user(text); });
                              });
  (*window)->set_view(std::move(view));
  // The window is entered last, so find and windows do not hand it out before set_view has run.
  std::lock_guard<std::mutex> lock(windows_mutex_);
  windows_[config.label] = std::move(*window);
  return {};
}

PageResponse Win32App::serve(const std::string& path) const {
  // A missing asset table and an unknown path end alike: a 404 whose body is the error text.
  auto served = context_.assets ? serve_asset(*context_.assets, path, origin_)
                                : Result<AssetResponse>(fail("asset not found: no asset table"));
  if (!served) {
    const std::string& text = served.error();
    return PageResponse{404, "Not Found", {{"Content-Type", "text/plain; charset=utf-8"}},
                        std::vector<std::uint8_t>(text.begin(), text.end())};
  }
  return PageResponse{200,
                      "OK",
                      {{"Content-Type", served->content_type}, {"Access-Control-Allow-Origin", served->allow_origin}},
                      std::move(served->body)};
}

void Win32App::deliver(const std::string& target, const std::string& event, const Json& payload) {
  // A page gets the event in two forms: one message with its name and payload for the bridge's
  // listeners, then one message for each callback that the event hub lists for that window.
  const std::string bridge = to_json_text(Json{{"event", event}, {"payload", payload}});
  for (const auto& window : windows()) {
    if (!target.empty() && window->label() != target) continue;
    const auto& view = window->view();
    if (!view) continue;
    view->post_json(bridge);
    for (const auto& [handler, argument] : events_->callbacks(window->label(), event, payload))
      view->post_json(to_json_text(Json{{"callback", handler}, {"payload", argument}}));
  }
}

void Win32App::call_page(const std::string& label, std::uint64_t handler, const Json& payload) {
  auto window = find(label);
  if (window && window->view()) window->view()->post_json(to_json_text(Json{{"callback", handler}, {"payload", payload}}));
}

// A message of the page: {"id": N, "cmd": ..., "args": ...}. Its answer goes
// back to the same window, tagged with N, also when the rest of the message is
// refused; a message without a readable number id cannot be answered and is
// dropped.
void Win32App::on_page_message(const std::string& label, const std::string& json) {
  // The id is read apart from the full parse below, so that a message which fails to parse can
  // still be answered with its error.
  const Json message_id = readable_member(json, "id");
  if (!message_id.is_number()) return;
  const std::string id = to_json_text(message_id);
  std::weak_ptr<Win32App> weak = weak_from_this();
  auto deliver_answer = [weak, label, id](CallAnswer answer) {
    // Splices the id into the envelope's JSON text: for id 7 the result starts with {"id":7, and
    // goes on with the envelope minus its opening brace. This is valid only while the envelope is
    // an object with at least one member. The window is looked up when the answer is delivered,
    // since it may have closed during the command; the answer is then dropped.
    run_on_main([weak, label, text = "{\"id\":" + id + "," + answer_envelope(answer).substr(1)] {
      auto self = weak.lock();
      auto window = self ? self->find(label) : nullptr;
      if (window && window->view()) window->view()->post_json(text);
    });
  };
  auto parsed = parse_page_message(json);
  if (!parsed) {
    deliver_answer(answer_error(parsed.error()));
    return;
  }
  auto window = find(label);
  if (!window) {
    deliver_answer(answer_error("Command " + parsed->command + " was called from a closed window"));
    return;
  }
  Call call;
  call.command = parsed->command;
  call.args = std::move(parsed->args);
  call.window = window;
  call.respond = answer_once(call.command, deliver_answer);
  const CallOrigin origin{label, label, true, page_url(label)};
  // The first callable offers the call to the application's own commands and answers false when
  // there are none; the second takes it to the plugins. Both borrow `this`, and the second also
  // `origin`, a local, so they must not be kept beyond this function. Arguments that are not JSON
  // reach the plugins as an empty object.
  route_call(
      shared_from_this(), call,
      [this](const AppHandle& app, Call& c) { return commands_ ? commands_(app, c) : false; },
      [this, &origin](Call& c) {
        const Json* args = std::get_if<Json>(&c.args);
        if (plugin_call_) plugin_call_(c.command, args ? *args : Json::object(), origin, c.respond);
        else c.respond(answer_error(command_not_found_text(c.command)));
      });
}

// A link the page followed or a window it opened goes to the system's opener,
// within the calling window's own grants.
void Win32App::open_elsewhere(const std::string& label, const std::string& uri) {
  // Before a plugin call is set the link is dropped. The opener's answer is ignored, as no page
  // call waits for it.
  if (!plugin_call_) return;
  const CallOrigin origin{label, label, true, page_url(label)};
  plugin_call_("plugin:opener|open_url", Json{{"url", uri}}, origin, [](CallAnswer) {});
}

bool Win32App::on_close_requested(const std::string& label) {
  RunEvent event = CloseRequested{label};
  // The handler gets the event by reference and may set its `prevented` flag, which is read back
  // below to decide whether the window closes.
  if (on_run_event_) on_run_event_(shared_from_this(), event);
  return !std::get<CloseRequested>(event).prevented;
}

void Win32App::on_destroyed(const std::string& label) {
  // Must be declared before the lock: locals are destroyed in reverse order, so the mutex is free
  // again when the last reference to the window may go. The mutex is not recursive, and a window's
  // end that led back to find would otherwise deadlock.
  std::shared_ptr<ShellWindow> gone;  // released outside the lock
  std::lock_guard<std::mutex> lock(windows_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    gone = std::move(it->second);
    windows_.erase(it);
  }
}

// Every way the program ends comes here: the application's clean-up, then the
// tray icon leaves the notification area (the process's end would leave a
// dead one there).
void Win32App::request_exit(int code) {
  if (exiting_) return;
  // Set before the handler runs, so that an exit requested from within it, or a second one
  // arriving later, returns at once. The first code wins.
  exiting_ = true;
  RunEvent event = ExitRequested{code};
  if (on_run_event_) on_run_event_(shared_from_this(), event);
  withdraw_tray();
  std::fflush(stdout);
  std::fflush(stderr);
  exit_code_ = code;
  // Makes GetMessageW in run_loop answer 0. exit_code_ is stored first because run_loop returns
  // that member and not the code in the quit message.
  PostQuitMessage(code);
}

int Win32App::run_loop() {
  MSG msg;
  // GetMessageW answers -1 on an error, so the test is for more than 0 and not for nonzero; a
  // plain truth test would dispatch a message that was never filled in.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return exit_code_;
}

}  // namespace murmel::win32
