/*
 * Builds a WebView2 view in stages, then answers its events. create() asks for a controller,
 * attach() configures it, hooks the events and registers the bridge script, and
 * on_bridge_installed() starts the navigation and reports success. A failure once the controller
 * has arrived ends in abandon(), which empties controller_ and webview_; the other methods test
 * these before using them. The callbacks hold weak references, so one that outlives the view
 * touches nothing of it.
 */
#include "framework/win32/webview.h"

#include <shlwapi.h>

namespace murmel::win32 {

using namespace webview2;

bool is_page_uri(std::string_view uri, std::string_view origin) {
  return uri == origin || (uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/');
}

std::string page_request_path(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  const auto slash = rest.find_first_of("/?#");
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  return std::string(rest.substr(0, rest.find_first_of("?#")));
}

std::shared_ptr<WebView> WebView::create(const WebViewEnvironment& environment, HWND parent, WebViewSettings settings,
                                         PageHooks hooks, std::function<void(const Status&)> ready) {
  // The shared_ptr must own the view before attach() runs, because attach() takes
  // weak_from_this().
  std::shared_ptr<WebView> view(new WebView(parent, std::move(settings), std::move(hooks), environment.environment));
  std::weak_ptr<WebView> weak = view;
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak, ready](HRESULT hr, ICoreWebView2Controller* controller) -> HRESULT {
        auto self = weak.lock();
        // A failure is reported even if the view is already gone. A success code without a
        // controller counts as a failure too, and is reported as E_POINTER.
        if (FAILED(hr) || !controller) {
          if (ready) ready(fail("The WebView2 view could not be created: " + hresult_text(FAILED(hr) ? hr : E_POINTER)));
        } else if (self) {
          self->attach(controller, ready);
        } else {
          controller->Close();  // the window went away meanwhile
        }
        return S_OK;
      });
  // When the request itself is refused, ready runs inside create(), before the caller has the
  // returned pointer. The view is returned all the same and stays empty.
  if (HRESULT hr = environment.environment->CreateCoreWebView2Controller(parent, handler.get()); FAILED(hr)) {
    if (ready) ready(fail("The WebView2 view could not be created: " + hresult_text(hr)));
  }
  return view;
}

WebView::~WebView() {
  if (controller_) controller_->Close();
}

void WebView::attach(ICoreWebView2Controller* controller, const ReadyFn& ready) {
  // The controller is only lent for the duration of the callback, so the view takes a reference of
  // its own.
  controller_ = ComRef<ICoreWebView2Controller>::share(controller);
  ComRef<ICoreWebView2> webview;
  if (HRESULT hr = controller_->get_CoreWebView2(webview.put()); FAILED(hr) || !webview)
    return abandon("The WebView2 view has no web view: " + hresult_text(FAILED(hr) ? hr : E_POINTER), ready);

  ComRef<ICoreWebView2Settings> settings;
  // Settings take effect with the next navigation, so they are put in place before the first one.
  // If they cannot be fetched, the view carries on with the runtime's defaults.
  if (SUCCEEDED(webview->get_Settings(settings.put())) && settings) {
    settings->put_IsScriptEnabled(settings_.scripts_enabled);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(settings_.devtools);
    settings->put_IsZoomControlEnabled(settings_.zoom_keys);
  }
  if (settings_.background) {
    // Runtimes before the transparent background refuse this interface;
    // their view stays opaque.
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>())
      controller2->put_DefaultBackgroundColor(*settings_.background);
  }

  // The web view keeps its handlers alive and this object keeps the web view. A strong pointer in
  // a handler would close that circle, and the destructor would never run.
  std::weak_ptr<WebView> weak = weak_from_this();
  // Each registration overwrites the token. None is kept, as the handlers stay registered for the
  // web view's whole life.
  EventRegistrationToken token{};
  const std::wstring filter = settings_.scheme + L"://*";
  webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview->add_WebResourceRequested(
      forward<ICoreWebView2WebResourceRequestedEventHandler>(weak, &WebView::on_resource).get(), &token);
  webview->add_NavigationStarting(forward<ICoreWebView2NavigationStartingEventHandler>(weak, &WebView::on_navigation).get(),
                                  &token);
  webview->add_NewWindowRequested(forward<ICoreWebView2NewWindowRequestedEventHandler>(weak, &WebView::on_new_window).get(),
                                  &token);
  webview->add_WebMessageReceived(forward<ICoreWebView2WebMessageReceivedEventHandler>(weak, &WebView::on_message).get(),
                                  &token);
  // Must be set before the script is registered: on_bridge_installed() takes an empty webview_ to
  // mean that the view was abandoned.
  webview_ = webview;
  fit();
  controller_->put_IsVisible(TRUE);

  // The page loads once the bridge is in place for its first document; a
  // page without it could call nothing.
  const HRESULT added = webview->AddScriptToExecuteOnDocumentCreated(
      settings_.bridge_script.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                                           [weak, ready](HRESULT hr, LPCWSTR) -> HRESULT {
                                             if (auto self = weak.lock()) self->on_bridge_installed(hr, ready);
                                             return S_OK;
                                           })
                                           .get());
  if (FAILED(added)) abandon("The page bridge could not be installed: " + hresult_text(added), ready);
}

void WebView::on_bridge_installed(HRESULT hr, const ReadyFn& ready) {
  if (!webview_) return;  // abandoned meanwhile
  if (FAILED(hr)) return abandon("The page bridge could not be installed: " + hresult_text(hr), ready);
  if (HRESULT navigated = webview_->Navigate(settings_.url.c_str()); FAILED(navigated))
    return abandon("The page could not be loaded: " + hresult_text(navigated), ready);
  // Success means that the navigation was accepted, not that the page has finished loading.
  if (ready) ready({});
}

// The view can show nothing: it is closed, and the caller told why.
void WebView::abandon(const std::string& why, const ReadyFn& ready) {
  // Both members are emptied before ready runs, so a callback that calls back into the view finds
  // it consistently empty.
  webview_ = {};
  if (controller_) controller_->Close();
  controller_ = {};
  if (ready) ready(fail(why));
}

void WebView::post_json(const std::string& json) {
  if (webview_) webview_->PostWebMessageAsJson(widen(json).c_str());
}

// A resize before the controller exists is dropped here, which is why attach() calls this once
// itself.
void WebView::fit() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(parent_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::open_devtools() {
  if (webview_) webview_->OpenDevToolsWindow();
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

HRESULT WebView::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  CoTaskText uri;
  if (FAILED(request->get_Uri(uri.put()))) return S_OK;
  // Without a serve hook, every request of the scheme gets an empty 404 response.
  const PageResponse served = hooks_.serve ? hooks_.serve(page_request_path(uri.utf8())) : PageResponse{404, "Not Found", {}, {}};

  // The runtime takes the headers as one string, a line for each, with no newline after the last:
  // "A: 1\nB: 2".
  std::string headers;
  for (const auto& [name, value] : served.headers) {
    if (!headers.empty()) headers += "\n";
    headers += name + ": " + value;
  }
  // The memory stream holds its own copy of the body, so it may outlive `served`.
  auto stream = ComRef<IStream>::adopt(SHCreateMemStream(served.body.data(), UINT(served.body.size())));
  if (!stream) return E_OUTOFMEMORY;
  ComRef<ICoreWebView2WebResourceResponse> response;
  if (HRESULT hr = environment_->CreateWebResourceResponse(stream.get(), served.status, widen(served.reason).c_str(),
                                                           widen(headers).c_str(), response.put());
      FAILED(hr))
    return hr;
  return args->put_Response(response.get());
}

HRESULT WebView::on_navigation(ICoreWebView2NavigationStartingEventArgs* args) {
  CoTaskText uri;
  // A target that cannot be read cannot be checked, so the navigation is cancelled.
  if (FAILED(args->get_Uri(uri.put()))) return args->put_Cancel(TRUE);
  const std::string target = uri.utf8();
  if (is_page_uri(target, narrow(settings_.origin)) || target == "about:blank") return S_OK;
  args->put_Cancel(TRUE);
  // Starts as FALSE and counts only if the getter succeeds, so an unknown origin of the navigation
  // opens nothing outside.
  BOOL user = FALSE;
  // A link the user followed opens outside; a page's own redirects do not.
  if (SUCCEEDED(args->get_IsUserInitiated(&user)) && user && hooks_.open_elsewhere) hooks_.open_elsewhere(target);
  return S_OK;
}

HRESULT WebView::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled without a new view: no window opens, the page's open() gets null.
  args->put_Handled(TRUE);
  CoTaskText uri;
  if (SUCCEEDED(args->get_Uri(uri.put())) && hooks_.open_elsewhere) hooks_.open_elsewhere(uri.utf8());
  return S_OK;
}

// The sender is checked before the message is read. about:blank, which on_navigation() lets
// through, does not pass here, so its messages are dropped.
HRESULT WebView::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  CoTaskText source;
  if (FAILED(args->get_Source(source.put()))) return S_OK;
  // Only the application's own pages reach it; anything else is dropped
  // without an answer.
  if (!is_page_uri(source.utf8(), narrow(settings_.origin))) return S_OK;
  CoTaskText json;
  if (FAILED(args->get_WebMessageAsJson(json.put()))) return S_OK;
  if (hooks_.on_message) hooks_.on_message(json.utf8());
  return S_OK;
}

}  // namespace murmel::win32
