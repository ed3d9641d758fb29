// One WebView2 view filling a host window: created through the environment,
// it serves the page scheme from the application's handler, keeps the view on
// the application's own pages, and carries the page bridge's messages.
// Main (UI) thread only.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/win32/com.h"
#include "framework/win32/environment.h"
#include "framework/win32/webview2.h"
#include "lib/result.h"

namespace murmel::win32 {

// What a request of the page scheme is answered with.
struct PageResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct PageHooks {
  // Answers a request for the page scheme, given the request's path (no
  // query, no fragment, still percent-encoded).
  std::function<PageResponse(const std::string& path)> serve;
  // A message from the view's own pages: its JSON text.
  std::function<void(const std::string& json)> on_message;
  // Where the page wanted to go instead (a link it followed, a window it
  // opened); the view itself stays on its page.
  std::function<void(const std::string& uri)> open_elsewhere;
};

struct WebViewSettings {
  std::wstring scheme;  // "murmel"
  std::wstring origin;  // "murmel://localhost"
  std::wstring url;     // the page to load, under the origin
  std::wstring bridge_script;
  bool scripts_enabled = true;
  bool devtools = false;
  bool zoom_keys = false;
  // A background the page shows through (A, R, G, B); nothing for the
  // runtime's default white.
  std::optional<webview2::COREWEBVIEW2_COLOR> background;
};

// True for a URI of the pages' own origin.
bool is_page_uri(std::string_view uri, std::string_view origin);
// The path of a page-scheme URI: after the host, before "?" or "#".
std::string page_request_path(std::string_view uri);

class WebView : public std::enable_shared_from_this<WebView> {
 public:
  // Starts creating the view in `parent`'s client area; `ready` is called once:
  // with success when the view exists, the page bridge is in place and the
  // page is on its way, or with why the view cannot show its page (the view
  // is then closed and stays empty).
  static std::shared_ptr<WebView> create(const WebViewEnvironment& environment, HWND parent, WebViewSettings settings,
                                         PageHooks hooks, std::function<void(const Status&)> ready);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  // Posts a JSON value to the page; dropped while the view is not ready.
  void post_json(const std::string& json);
  // Follows the host window's client area.
  void fit();
  // The host window moved (the runtime places its pop-ups by it).
  void parent_moved();
  // The host window got the focus: the page takes it.
  void focus();
  // The runtime's developer tools for this view, in a window of their own.
  void open_devtools();
  bool ready() const { return static_cast<bool>(webview_); }

 private:
  WebView(HWND parent, WebViewSettings settings, PageHooks hooks, ComRef<webview2::ICoreWebView2Environment> env)
      : parent_(parent), settings_(std::move(settings)), hooks_(std::move(hooks)), environment_(std::move(env)) {}
  using ReadyFn = std::function<void(const Status&)>;
  void attach(webview2::ICoreWebView2Controller* controller, const ReadyFn& ready);
  void on_bridge_installed(HRESULT hr, const ReadyFn& ready);
  void abandon(const std::string& why, const ReadyFn& ready);
  HRESULT on_resource(webview2::ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_navigation(webview2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(webview2::ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_message(webview2::ICoreWebView2WebMessageReceivedEventArgs* args);

  // An event handler that calls `member` while the view lives.
  template <class HandlerInterface, class Args>
  static ComRef<HandlerInterface> forward(std::weak_ptr<WebView> weak, HRESULT (WebView::*member)(Args*)) {
    return make_handler<HandlerInterface>([weak, member](webview2::ICoreWebView2*, Args* args) -> HRESULT {
      auto self = weak.lock();
      return self ? (self.get()->*member)(args) : S_OK;
    });
  }

  HWND parent_;
  WebViewSettings settings_;
  PageHooks hooks_;
  ComRef<webview2::ICoreWebView2Environment> environment_;
  ComRef<webview2::ICoreWebView2Controller> controller_;
  ComRef<webview2::ICoreWebView2> webview_;
};

}  // namespace murmel::win32
