// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests
// under Wine where no runtime exists. It exports the runtime's entry point
// and lays out its objects slot by slot from the interface facts
// (fact_sheet.h), independently of the host's declarations: a host that
// calls a wrong slot lands in a trap that is logged. It proves the host's
// side of the contract only; see standin_control.h for the test controls.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <eventtoken.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fact_sheet.h"
#include "standin_control.h"

// Plays a browser runtime inside the host's process: the entry point delivers an environment, the
// environment makes controllers, and a controller owns the web view that collects what the host
// registers. Creations finish in jobs run from a message-only window, so the host's message loop
// has to turn before a completion handler is called. The test controls at the end find a view by
// its index, build event arguments, call the host's handlers directly and read the outcome. The
// log, the pending jobs and the view list are shared by the whole module without a lock, so calls
// are expected from one thread.
#define STANDIN_EXPORT extern "C" __declspec(dllexport)

namespace {

// --- what the host did ------------------------------------------------------

std::vector<std::string>& log_lines() {
  // Built on first use and only appended to, so the log covers the whole life of the module,
  // across environments and views.
  static std::vector<std::string> lines;
  return lines;
}

void record(std::string line) { log_lines().push_back(std::move(line)); }

std::string utf8(const wchar_t* text) {
  // A null pointer becomes visible text, so a log line can tell it from an empty string.
  if (!text) return "(null)";
  // With length -1 the count includes the terminator: L"abc" gives n = 4 and a string of 3 bytes.
  // A failed conversion gives 0 and ends as an empty string.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

GUID guid(const char* text) {
  // The text comes without braces, which IIDFromString needs. 36 characters, two braces and the
  // terminator make 39, so 40 is enough.
  wchar_t braced[40];
  std::swprintf(braced, 40, L"{%hs}", text);
  GUID g{};
  IIDFromString(braced, &g);
  return g;
}

std::string iid_text(REFIID riid) {
  // The braced form takes 38 characters and a terminator, which fits in 40.
  wchar_t text[40] = {};
  StringFromGUID2(riid, text, 40);
  return utf8(text);
}

// The allocator the contract names for every string and array that changes hands.
bool from_cotask(void* p) {
  IMalloc* malloc = nullptr;
  if (FAILED(CoGetMalloc(1, &malloc))) return false;
  // DidAlloc can also answer 0 (not its block) or -1 (cannot tell); only a definite 1 counts as
  // ours.
  const bool ours = malloc->DidAlloc(p) == 1;
  malloc->Release();
  return ours;
}

// A string the host handed over: checked, copied and freed as the caller must.
std::string take_string(LPWSTR text, const char* what) {
  // Null is accepted as "no value" and raises no fault; it comes back as "(null)", and freeing it
  // does nothing.
  if (text && !from_cotask(text)) record(std::string("FAULT: ") + what + " was not allocated with CoTaskMemAlloc");
  std::string out = utf8(text);
  CoTaskMemFree(text);
  return out;
}

LPWSTR cotask_copy(const std::wstring& text) {
  // The extra element holds the terminator. Ownership passes to whoever receives the pointer, who
  // frees it with CoTaskMemFree.
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

// --- calling the host's objects by slot --------------------------------------

template <class R = HRESULT, class... A>
R call(void* object, int slot, A... args) {
  using Fn = R(STDMETHODCALLTYPE*)(void*, A...);
  // A COM object starts with the pointer to its vtable, so the slot number is all that is needed.
  // The argument types are deduced from the call and nothing checks them against the real method,
  // so callers must pass exactly the types the slot takes; that is why null pointers are written
  // as static_cast<void*>(nullptr).
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(vtable[slot])(object, args...);
}
void add_ref(void* object) { call<ULONG>(object, 1); }
void release(void* object) { call<ULONG>(object, 2); }
// Slot 0 is QueryInterface, and a non-null result carries a reference that the caller must give
// back with release(). Null means the object does not offer the interface.
void* query(void* object, const char* iid) {
  const GUID wanted = guid(iid);
  void* out = nullptr;
  return SUCCEEDED(call(object, 0, &wanted, &out)) ? out : nullptr;
}

// --- objects of the stand-in, laid out by slot -----------------------------

struct Obj {
  void** vtable;  // first, as COM requires
  // Counted without atomic operations, so an object must stay on one thread.
  LONG refs;
  // Not copied: the text must outlive the object, which the string literals passed to make() do.
  const char* name;
  // The interfaces obj_query grants besides IUnknown.
  std::vector<GUID> iids;
  // Stands in for a virtual destructor. A virtual member would make the compiler place its own
  // table pointer in the object and upset the layout that callers by slot rely on.
  void (*destroy)(Obj*);
};

// Each slot number gets its own function, which is how the log can name the slot. Under the x64
// calling convention the caller cleans up the arguments, so a trap that takes only `self` can fill
// the place of a method with more parameters.
template <std::size_t N>
HRESULT STDMETHODCALLTYPE trap(Obj* self) {
  record(std::string("FAULT: unexpected call of ") + self->name + " slot " + std::to_string(N));
  return E_NOTIMPL;
}

template <std::size_t... I>
std::array<void*, sizeof...(I)> trap_table(std::index_sequence<I...>) {
  // Expands to one trap address per index, so entry i reports slot i.
  return {reinterpret_cast<void*>(&trap<I>)...};
}

HRESULT STDMETHODCALLTYPE obj_query(Obj* self, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IUnknown is granted for every object without being listed in iids.
  bool known = riid == IID_IUnknown;
  for (const GUID& iid : self->iids) known = known || riid == iid;
  if (!known) {
    // Refusals are logged because a host may ask for an interface quite properly; the line has no
    // FAULT mark.
    record(std::string("QueryInterface refused: ") + self->name + " " + iid_text(riid));
    return E_NOINTERFACE;
  }
  // The same pointer serves all interfaces of an object, so one count covers them, and the new
  // reference belongs to the caller.
  ++self->refs;
  *out = self;
  return S_OK;
}
ULONG STDMETHODCALLTYPE obj_add_ref(Obj* self) { return ULONG(++self->refs); }
ULONG STDMETHODCALLTYPE obj_release(Obj* self) {
  // The count is kept in a local because `self` may be gone after destroy() and must not be read
  // again.
  const LONG left = --self->refs;
  if (left == 0) self->destroy(self);
  return ULONG(left);
}

using Method = std::pair<int, void*>;
// Takes the slot number from the fact sheet, so a method's place in the table never depends on the
// order in which it is listed.
#define METHOD(I, m, fn) Method{fact::I::m, reinterpret_cast<void*>(&fn)}

// A vtable of `count` slots: IUnknown, the given methods, traps elsewhere.
void** make_vtable(int count, std::initializer_list<Method> methods) {
  // There are 64 traps and the loop below does not check the bound, so `count` must not exceed 64.
  // An interface with more slots needs a longer sequence here.
  static const auto traps = trap_table(std::make_index_sequence<64>());
  // Never freed: the callers keep each table in a static and all objects of that type share it.
  auto* table = new void*[std::size_t(count)];
  for (int i = 0; i < count; ++i) table[i] = traps[std::size_t(i)];
  table[0] = reinterpret_cast<void*>(&obj_query);
  table[1] = reinterpret_cast<void*>(&obj_add_ref);
  table[2] = reinterpret_cast<void*>(&obj_release);
  // Written last, over the traps. Slots must be below `count`; whatever is not listed keeps its
  // trap and is reported when called.
  for (const auto& [slot, fn] : methods) table[slot] = fn;
  return table;
}

// The new object starts with one reference, which belongs to the caller: it is either passed on to
// an owner or given back with obj_release.
template <class T>
T* make(const char* name, void** vtable, std::initializer_list<const char*> iids) {
  T* object = new T();
  object->vtable = vtable;
  object->refs = 1;
  object->name = name;
  for (const char* iid : iids) object->iids.push_back(guid(iid));
  // The lambda remembers the concrete T, so the strings, vectors and held references of the
  // derived type are cleaned up although obj_release knows only Obj.
  object->destroy = [](Obj* self) { delete static_cast<T*>(self); };
  return object;
}

// --- completions arrive later, on the calling thread's message queue -------

std::vector<std::function<void()>>& pending() {
  static std::vector<std::function<void()>> jobs;
  return jobs;
}

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != WM_APP) return DefWindowProcW(window, message, w, l);
  // The jobs are taken out before they run, because a job calls the host, which may call later()
  // and grow the list. Such new jobs wait for their own message. If three jobs were queued, the
  // first WM_APP runs all three and the other two messages find nothing to do.
  auto jobs = std::move(pending());
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
  pending().clear();
  for (auto& job : jobs) job();
  return 0;
}

void later(std::function<void()> job) {
  // Created once, on the first call, and owned by the thread that made it: jobs run only while
  // that thread dispatches messages.
  static HWND queue = [] {
    // Objects and windows of this module outlive any FreeLibrary, as a
    // runtime's do.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&queue_proc), &self);
    WNDCLASSW cls{};
    cls.lpfnWndProc = queue_proc;
    cls.hInstance = self;
    cls.lpszClassName = L"WebView2StandinQueue";
    RegisterClassW(&cls);
    // A message-only window is never shown or enumerated, but its messages still go through the
    // thread's ordinary queue.
    return CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
  }();
  // Always queued, never run at once, so a handler cannot be called before the method that took it
  // has returned to the host.
  pending().push_back(std::move(job));
  PostMessageW(queue, WM_APP, 0, 0);
}

// --- the runtime's objects ---------------------------------------------------

struct Settings : Obj {
  // Indexed by the slot of the put_ method, so one number serves as both method and storage place;
  // the other entries stay unused. All start as FALSE until the creation job turns some on.
  BOOL values[fact::ICoreWebView2Settings::slot_count] = {};
};

struct WebView : Obj {
  // Kept only to let StandinViewOf find the view; no window is created in it.
  HWND parent = nullptr;
  // Holds a reference, released by the destructor.
  Settings* settings = nullptr;
  std::wstring source;
  std::vector<std::wstring> scripts;
  // Grows with each PostWebMessageAsJson until StandinTakePosted empties it.
  std::vector<std::wstring> posted;
  std::vector<std::wstring> filters;
  // Each entry holds a reference taken by add_handler, and handlers are called in the order they
  // were added.
  std::vector<void*> on_navigation, on_new_window, on_message, on_resource;
  ~WebView() {
    for (auto* list : {&on_navigation, &on_new_window, &on_message, &on_resource})
      for (void* handler : *list) release(handler);
    if (settings) obj_release(settings);
  }
};

struct Controller : Obj {
  // Holds a reference, so the view lives at least as long as its controller.
  WebView* webview = nullptr;
  BOOL visible = FALSE;
  RECT bounds{};
  BYTE background[4] = {255, 255, 255, 255};  // A, R, G, B
  ~Controller() {
    if (webview) obj_release(webview);
  }
};

struct Environment : Obj {};

struct Request : Obj {
  std::wstring uri;
};

struct Response : Obj {
  int status = 0;
  std::wstring reason, headers;
  std::vector<BYTE> body;
};

struct ResourceArgs : Obj {
  // Both pointers own a reference. `response` stays null until a handler puts one, which is how
  // StandinRequest tells an unanswered request.
  Request* request = nullptr;
  Response* response = nullptr;
  ~ResourceArgs() {
    if (request) obj_release(request);
    if (response) obj_release(response);
  }
};

struct MessageArgs : Obj {
  std::wstring source, json;
};

struct NavigationArgs : Obj {
  std::wstring uri;
  BOOL user = FALSE;
  // Written by handlers through put_Cancel and read by navigate() once all of them have run; the
  // last write wins.
  BOOL cancel = FALSE;
};

struct NewWindowArgs : Obj {
  std::wstring uri;
  BOOL handled = FALSE;
};

std::vector<WebView*>& views() {
  // A view's position here is the number the test controls use. Views are only ever appended, so a
  // number stays valid.
  static std::vector<WebView*> all;
  return all;
}

WebView* view_at(int index) {
  // The sign is tested before the cast, as -1 (StandinViewOf's "not found") would otherwise become
  // a huge index. Unknown numbers give null.
  return index >= 0 && std::size_t(index) < views().size() ? views()[std::size_t(index)] : nullptr;
}

HRESULT out_string(LPWSTR* out, const std::wstring& value) {
  // A null `out` is refused before copying, so no block is allocated that nobody could free.
  if (!out) return E_POINTER;
  *out = cotask_copy(value);
  return S_OK;
}

HRESULT out_flag(BOOL* out, BOOL value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT add_handler(std::vector<void*>& list, void* handler, EventRegistrationToken* token, const char* what) {
  // Checked before anything is logged or stored, so a refused registration leaves no trace.
  if (!handler || !token) return E_POINTER;
  record(what);
  add_ref(handler);
  list.push_back(handler);
  // The token is the position counted from 1: the first handler of a list gets 1, the second 2.
  // Each event has its own list, so tokens of different events may be equal.
  token->value = static_cast<__int64>(list.size());
  return S_OK;
}

// Settings

#define SETTING(name)                                                               \
  HRESULT STDMETHODCALLTYPE settings_get_##name(Settings* self, BOOL* value) {      \
    return out_flag(value, self->values[fact::ICoreWebView2Settings::put_##name]); \
  }                                                                                 \
  HRESULT STDMETHODCALLTYPE settings_put_##name(Settings* self, BOOL value) {       \
    self->values[fact::ICoreWebView2Settings::put_##name] = value;                  \
    record("Settings.put_" #name " " + std::to_string(value));                      \
    return S_OK;                                                                    \
  }
// Each line makes a getter and a setter that share the put_ entry of `values`. Setting FALSE here
// logs "Settings.put_IsScriptEnabled 0"; reading a setting is not logged.
SETTING(IsScriptEnabled)
SETTING(IsWebMessageEnabled)
SETTING(AreDefaultScriptDialogsEnabled)
SETTING(IsStatusBarEnabled)
SETTING(AreDevToolsEnabled)
SETTING(AreDefaultContextMenusEnabled)
SETTING(AreHostObjectsAllowed)
SETTING(IsZoomControlEnabled)
SETTING(IsBuiltInErrorPageEnabled)
#undef SETTING

void** settings_vtable() {
// Lists the getter and the setter of one setting together, each at its own slot from the fact
// sheet.
#define BOTH(name)                                                            \
  METHOD(ICoreWebView2Settings, get_##name, settings_get_##name),             \
      METHOD(ICoreWebView2Settings, put_##name, settings_put_##name)
  // Built on the first call and shared by all Settings objects. The other *_vtable functions work
  // the same way.
  static void** table =
      make_vtable(fact::ICoreWebView2Settings::slot_count,
                  {BOTH(IsScriptEnabled), BOTH(IsWebMessageEnabled), BOTH(AreDefaultScriptDialogsEnabled),
                   BOTH(IsStatusBarEnabled), BOTH(AreDevToolsEnabled), BOTH(AreDefaultContextMenusEnabled),
                   BOTH(AreHostObjectsAllowed), BOTH(IsZoomControlEnabled), BOTH(IsBuiltInErrorPageEnabled)});
#undef BOTH
  return table;
}

// Event arguments

HRESULT STDMETHODCALLTYPE message_source(MessageArgs* self, LPWSTR* out) { return out_string(out, self->source); }
HRESULT STDMETHODCALLTYPE message_json(MessageArgs* self, LPWSTR* out) { return out_string(out, self->json); }
void** message_args_vtable() {
  static void** table = make_vtable(fact::ICoreWebView2WebMessageReceivedEventArgs::slot_count,
                                    {METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_Source, message_source),
                                     METHOD(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, message_json)});
  return table;
}

HRESULT STDMETHODCALLTYPE request_uri(Request* self, LPWSTR* out) { return out_string(out, self->uri); }
void** request_vtable() {
  static void** table = make_vtable(fact::ICoreWebView2WebResourceRequest::slot_count,
                                    {METHOD(ICoreWebView2WebResourceRequest, get_Uri, request_uri)});
  return table;
}

HRESULT STDMETHODCALLTYPE response_status(Response* self, int* out) {
  if (!out) return E_POINTER;
  *out = self->status;
  return S_OK;
}
void** response_vtable() {
  // The host can read back only the status. Reason, headers and body are kept for StandinRequest,
  // which takes them from the struct directly.
  static void** table = make_vtable(fact::ICoreWebView2WebResourceResponse::slot_count,
                                    {METHOD(ICoreWebView2WebResourceResponse, get_StatusCode, response_status)});
  return table;
}

HRESULT STDMETHODCALLTYPE resource_request(ResourceArgs* self, Request** out) {
  if (!out) return E_POINTER;
  // The caller gets a reference of its own and must release it; the same goes for the other
  // getters that return an object.
  obj_add_ref(self->request);
  *out = self->request;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_get_response(ResourceArgs* self, Response** out) {
  if (!out) return E_POINTER;
  // Before a response is put, the getter succeeds with a null pointer.
  if (self->response) obj_add_ref(self->response);
  *out = self->response;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE resource_put_response(ResourceArgs* self, Obj* response) {
  // Only a response this runtime made can be put (it is read as one).
  if (!response || response->vtable != response_vtable()) {
    record("FAULT: put_Response with an object the runtime did not make");
    return E_INVALIDARG;
  }
  // The new reference is taken before the old one is dropped. If the same response is put twice
  // and the arguments hold its last reference, the other order would destroy it in between.
  obj_add_ref(response);
  if (self->response) obj_release(self->response);
  self->response = static_cast<Response*>(response);
  return S_OK;
}
void** resource_args_vtable() {
  static void** table =
      make_vtable(fact::ICoreWebView2WebResourceRequestedEventArgs::slot_count,
                  {METHOD(ICoreWebView2WebResourceRequestedEventArgs, get_Request, resource_request),
                   METHOD(ICoreWebView2WebResourceRequestedEventArgs, get_Response, resource_get_response),
                   METHOD(ICoreWebView2WebResourceRequestedEventArgs, put_Response, resource_put_response)});
  return table;
}

HRESULT STDMETHODCALLTYPE navigation_uri(NavigationArgs* self, LPWSTR* out) { return out_string(out, self->uri); }
HRESULT STDMETHODCALLTYPE navigation_user(NavigationArgs* self, BOOL* out) { return out_flag(out, self->user); }
// Redirects are not acted out, so the answer is always FALSE.
HRESULT STDMETHODCALLTYPE navigation_redirected(NavigationArgs*, BOOL* out) { return out_flag(out, FALSE); }
HRESULT STDMETHODCALLTYPE navigation_get_cancel(NavigationArgs* self, BOOL* out) { return out_flag(out, self->cancel); }
HRESULT STDMETHODCALLTYPE navigation_put_cancel(NavigationArgs* self, BOOL cancel) {
  self->cancel = cancel;
  return S_OK;
}
void** navigation_args_vtable() {
  static void** table =
      make_vtable(fact::ICoreWebView2NavigationStartingEventArgs::slot_count,
                  {METHOD(ICoreWebView2NavigationStartingEventArgs, get_Uri, navigation_uri),
                   METHOD(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, navigation_user),
                   METHOD(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, navigation_redirected),
                   METHOD(ICoreWebView2NavigationStartingEventArgs, get_Cancel, navigation_get_cancel),
                   METHOD(ICoreWebView2NavigationStartingEventArgs, put_Cancel, navigation_put_cancel)});
  return table;
}

HRESULT STDMETHODCALLTYPE new_window_uri(NewWindowArgs* self, LPWSTR* out) { return out_string(out, self->uri); }
HRESULT STDMETHODCALLTYPE new_window_put_handled(NewWindowArgs* self, BOOL handled) {
  self->handled = handled;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE new_window_get_handled(NewWindowArgs* self, BOOL* out) { return out_flag(out, self->handled); }
// Each new window is presented as opened by the user.
HRESULT STDMETHODCALLTYPE new_window_user(NewWindowArgs*, BOOL* out) { return out_flag(out, TRUE); }
void** new_window_args_vtable() {
  static void** table =
      make_vtable(fact::ICoreWebView2NewWindowRequestedEventArgs::slot_count,
                  {METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, new_window_uri),
                   METHOD(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, new_window_put_handled),
                   METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_Handled, new_window_get_handled),
                   METHOD(ICoreWebView2NewWindowRequestedEventArgs, get_IsUserInitiated, new_window_user)});
  return table;
}

// The web view

bool glob(const wchar_t* pattern, const wchar_t* text) {
  // Only '*' is special; other characters, '?' included, must match exactly and in the same case.
  // The pattern has to cover the whole text.
  if (*pattern == L'\0') return *text == L'\0';
  // Tries the star as empty first, then lets it swallow one character and tries again. For "a*c"
  // and "abc", the star as empty leaves "c" against "bc", which fails; after swallowing 'b', "c"
  // meets "c" and matches.
  if (*pattern == L'*') return glob(pattern + 1, text) || (*text && glob(pattern, text + 1));
  return *text && *pattern == *text && glob(pattern + 1, text + 1);
}

void invoke_all(WebView* view, const std::vector<void*>& handlers, Obj* args) {
  const auto copy = handlers;  // a handler may add another
  // Slot 3, the first after IUnknown, is the handler's Invoke with sender and arguments. The calls
  // are direct, so what the handlers set in `args` can be read as soon as this returns.
  for (void* handler : copy) call(handler, 3, static_cast<void*>(view), static_cast<void*>(args));
}

// Runs NavigationStarting; true when a handler cancelled.
std::string mode();

// Shared by the host's own Navigate and by StandinNavigate, so both raise the same event.
bool navigate(WebView* view, const std::wstring& uri, BOOL user) {
  auto* args = make<NavigationArgs>("NavigationStartingEventArgs", navigation_args_vtable(),
                                    {fact::ICoreWebView2NavigationStartingEventArgs::iid});
  args->uri = uri;
  args->user = user;
  invoke_all(view, view->on_navigation, args);
  // Read before the release below, which may destroy the arguments.
  const bool cancelled = args->cancel;
  obj_release(args);
  // A cancelled navigation leaves the earlier address in place, which a test sees through
  // StandinSource.
  if (!cancelled) view->source = uri;
  return cancelled;
}

HRESULT STDMETHODCALLTYPE webview_settings(WebView* self, Settings** out) {
  if (!out) return E_POINTER;
  obj_add_ref(self->settings);
  *out = self->settings;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_source(WebView* self, LPWSTR* out) { return out_string(out, self->source); }
HRESULT STDMETHODCALLTYPE webview_navigate(WebView* self, LPCWSTR uri) {
  if (!uri) return E_INVALIDARG;
  record("Navigate " + utf8(uri));
  // The handlers run before Navigate returns. A cancelled navigation still gives S_OK, as the call
  // itself was accepted.
  navigate(self, uri, FALSE);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_navigation(WebView* self, void* handler, EventRegistrationToken* token) {
  return add_handler(self->on_navigation, handler, token, "add_NavigationStarting");
}
HRESULT STDMETHODCALLTYPE webview_add_new_window(WebView* self, void* handler, EventRegistrationToken* token) {
  return add_handler(self->on_new_window, handler, token, "add_NewWindowRequested");
}
HRESULT STDMETHODCALLTYPE webview_add_message(WebView* self, void* handler, EventRegistrationToken* token) {
  return add_handler(self->on_message, handler, token, "add_WebMessageReceived");
}
HRESULT STDMETHODCALLTYPE webview_add_resource(WebView* self, void* handler, EventRegistrationToken* token) {
  return add_handler(self->on_resource, handler, token, "add_WebResourceRequested");
}
HRESULT STDMETHODCALLTYPE webview_add_script(WebView* self, LPCWSTR script, void* handler) {
  if (!script) return E_INVALIDARG;
  record("AddScriptToExecuteOnDocumentCreated");
  // Read at each call, so a test can change the mode between two scripts.
  const std::string how = mode();
  // The call is already in the log, but the script is not kept and the handler is never called.
  if (how == "script-fail-now") return E_ACCESSDENIED;
  // Kept in "script-fail-later" mode too; there only the reported result differs.
  self->scripts.emplace_back(script);
  if (handler) {
    // The job runs after this method has returned, when the host may have dropped its own
    // reference; this one keeps the handler alive until the job releases it.
    add_ref(handler);
    // The id is the script's number as text, "1" for the first. The job holds a copy, so the
    // pointer it passes is valid during the call.
    const std::wstring id = std::to_wstring(self->scripts.size());
    const HRESULT result = how == "script-fail-later" ? E_FAIL : S_OK;
    later([handler, id, result] {
      call(handler, 3, result, id.c_str());
      release(handler);
    });
  }
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_post_json(WebView* self, LPCWSTR json) {
  if (!json) return E_INVALIDARG;
  // Not written to the log; tests read these texts through StandinTakePosted.
  self->posted.emplace_back(json);
  return S_OK;
}
HRESULT STDMETHODCALLTYPE webview_add_filter(WebView* self, LPCWSTR uri, int context) {
  if (!uri) return E_INVALIDARG;
  // The context is logged only. StandinRequest matches by address alone, whatever the context.
  record("AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
  self->filters.emplace_back(uri);
  return S_OK;
}
void** webview_vtable() {
  // The methods that take event handlers off again are not listed, so calling one lands in a trap.
  static void** table = make_vtable(fact::ICoreWebView2::slot_count,
                                    {METHOD(ICoreWebView2, get_Settings, webview_settings),
                                     METHOD(ICoreWebView2, get_Source, webview_source),
                                     METHOD(ICoreWebView2, Navigate, webview_navigate),
                                     METHOD(ICoreWebView2, add_NavigationStarting, webview_add_navigation),
                                     METHOD(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, webview_add_script),
                                     METHOD(ICoreWebView2, PostWebMessageAsJson, webview_post_json),
                                     METHOD(ICoreWebView2, add_WebMessageReceived, webview_add_message),
                                     METHOD(ICoreWebView2, add_NewWindowRequested, webview_add_new_window),
                                     METHOD(ICoreWebView2, add_WebResourceRequested, webview_add_resource),
                                     METHOD(ICoreWebView2, AddWebResourceRequestedFilter, webview_add_filter)});
  return table;
}

// The controller

struct Color {
  // The order of the fields is part of the binary contract: the four bytes travel by value, so
  // swapping two would swap the channels.
  BYTE a, r, g, b;
};

HRESULT STDMETHODCALLTYPE controller_get_visible(Controller* self, BOOL* out) { return out_flag(out, self->visible); }
HRESULT STDMETHODCALLTYPE controller_put_visible(Controller* self, BOOL visible) {
  self->visible = visible;
  record("put_IsVisible " + std::to_string(visible));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_bounds(Controller* self, RECT* out) {
  if (!out) return E_POINTER;
  *out = self->bounds;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_put_bounds(Controller* self, RECT bounds) {
  self->bounds = bounds;
  // Logged as left,top,right,bottom: edges, not width and height.
  record("put_Bounds " + std::to_string(bounds.left) + "," + std::to_string(bounds.top) + "," +
         std::to_string(bounds.right) + "," + std::to_string(bounds.bottom));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_parent_moved(Controller*) {
  record("NotifyParentWindowPositionChanged");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_move_focus(Controller*, int reason) {
  record("MoveFocus " + std::to_string(reason));
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_close(Controller*) {
  // Close is only logged. The view stays in views() with its handlers, so the test controls can
  // still reach it.
  record("Close");
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_webview(Controller* self, WebView** out) {
  if (!out) return E_POINTER;
  obj_add_ref(self->webview);
  *out = self->webview;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE controller_get_background(Controller* self, Color* out) {
  if (!out) return E_POINTER;
  *out = Color{self->background[0], self->background[1], self->background[2], self->background[3]};
  return S_OK;
}
// Only fully transparent or fully opaque backgrounds are accepted.
HRESULT STDMETHODCALLTYPE controller_put_background(Controller* self, Color color) {
  // Logged before the check, so a refused colour shows up too, while the stored background stays
  // as it was.
  record("put_DefaultBackgroundColor " + std::to_string(color.a) + "," + std::to_string(color.r) + "," +
         std::to_string(color.g) + "," + std::to_string(color.b));
  if (color.a != 0 && color.a != 255) return E_INVALIDARG;
  self->background[0] = color.a;
  self->background[1] = color.r;
  self->background[2] = color.g;
  self->background[3] = color.b;
  return S_OK;
}
void** controller_vtable() {
  // One table serves both interfaces: Controller2 continues the slots of Controller, so the base
  // methods keep their numbers and the size is that of Controller2.
  static void** table =
      make_vtable(fact::ICoreWebView2Controller2::slot_count,
                  {METHOD(ICoreWebView2Controller, get_IsVisible, controller_get_visible),
                   METHOD(ICoreWebView2Controller, put_IsVisible, controller_put_visible),
                   METHOD(ICoreWebView2Controller, get_Bounds, controller_get_bounds),
                   METHOD(ICoreWebView2Controller, put_Bounds, controller_put_bounds),
                   METHOD(ICoreWebView2Controller, NotifyParentWindowPositionChanged, controller_parent_moved),
                   METHOD(ICoreWebView2Controller, MoveFocus, controller_move_focus),
                   METHOD(ICoreWebView2Controller, Close, controller_close),
                   METHOD(ICoreWebView2Controller, get_CoreWebView2, controller_webview),
                   METHOD(ICoreWebView2Controller2, get_DefaultBackgroundColor, controller_get_background),
                   METHOD(ICoreWebView2Controller2, put_DefaultBackgroundColor, controller_put_background)});
  return table;
}

// The environment

HRESULT STDMETHODCALLTYPE environment_create_controller(Environment*, HWND parent, void* handler) {
  if (!handler) return E_POINTER;
  // Both checks answer at once and leave no log line; only an accepted call is recorded and
  // completed later.
  if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  record("CreateCoreWebView2Controller");
  add_ref(handler);
  if (mode() == "controller-fail") {
    later([handler] {
      call(handler, 3, E_ACCESSDENIED, static_cast<void*>(nullptr));
      release(handler);
    });
    // The call succeeds even in this mode, since the failure reaches the host through the handler.
    return S_OK;
  }
  // References are handed down: the one settings is made with goes to the view, and the one the
  // view is made with goes to the controller.
  later([parent, handler] {
    auto* settings = make<Settings>("Settings", settings_vtable(), {fact::ICoreWebView2Settings::iid});
    // The only two settings that start as TRUE; a test can tell from the log what the host changed
    // afterwards.
    settings->values[fact::ICoreWebView2Settings::put_IsScriptEnabled] = TRUE;
    settings->values[fact::ICoreWebView2Settings::put_IsWebMessageEnabled] = TRUE;
    auto* webview = make<WebView>("CoreWebView2", webview_vtable(), {fact::ICoreWebView2::iid});
    webview->parent = parent;
    webview->settings = settings;
    auto* controller = make<Controller>("Controller", controller_vtable(),
                                        {fact::ICoreWebView2Controller::iid, fact::ICoreWebView2Controller2::iid});
    controller->webview = webview;
    // A second reference, for the list in views(); the first belongs to the controller. Without it
    // the list would point to a destroyed view once the host lets go.
    obj_add_ref(webview);
    views().push_back(webview);  // the test controls keep it reachable
    call(handler, 3, S_OK, static_cast<void*>(controller));
    // Gives back the reference from make(). A host that wants to keep the controller has to take
    // its own during the call; otherwise the controller is destroyed here.
    obj_release(controller);
    release(handler);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE environment_create_response(Environment*, IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers, Response** out) {
  if (!out) return E_POINTER;
  // The reference from make() passes to the host through `out`.
  auto* response = make<Response>("WebResourceResponse", response_vtable(), {fact::ICoreWebView2WebResourceResponse::iid});
  response->status = status;
  response->reason = reason ? reason : L"";
  response->headers = headers ? headers : L"";
  // Null content gives an empty body. The bytes are copied here, so the stream is not needed after
  // this call.
  if (content) {
    LARGE_INTEGER start{};
    // A host that has just written the stream may leave its position at the end, where reading
    // would find nothing.
    content->Seek(start, STREAM_SEEK_SET, nullptr);
    BYTE chunk[4096];
    ULONG read = 0;
    // A read that reaches the end may still report success, so the byte count ends the loop: 5000
    // bytes arrive as 4096, then 904, then 0.
    while (SUCCEEDED(content->Read(chunk, sizeof chunk, &read)) && read > 0)
      response->body.insert(response->body.end(), chunk, chunk + read);
  }
  record("CreateWebResourceResponse " + std::to_string(status));
  *out = response;
  return S_OK;
}

// The version is the name of the install folder: ...\<version>\EBWebView\x64\this.dll
HRESULT STDMETHODCALLTYPE environment_version(Environment*, LPWSTR* out) {
  HMODULE self = nullptr;
  // Finds the module through an address inside it, whatever the DLL is called, and takes no
  // reference that would need freeing.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&environment_version), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring folder = path;
  // Each round cuts off the last part: ...\1.2\EBWebView\x64\a.dll becomes ...\1.2\EBWebView\x64,
  // then ...\1.2\EBWebView, then ...\1.2. The part after the last separator is then "1.2".
  for (int up = 0; up < 3; ++up) folder = folder.substr(0, folder.find_last_of(L"\\/"));
  return out_string(out, folder.substr(folder.find_last_of(L"\\/") + 1));
}

void** environment_vtable() {
  static void** table =
      make_vtable(fact::ICoreWebView2Environment::slot_count,
                  {METHOD(ICoreWebView2Environment, CreateCoreWebView2Controller, environment_create_controller),
                   METHOD(ICoreWebView2Environment, CreateWebResourceResponse, environment_create_response),
                   METHOD(ICoreWebView2Environment, get_BrowserVersionString, environment_version)});
  return table;
}

// What the runtime reads of the options object when it creates the environment.
void read_options(IUnknown* options) {
  // An options object without this interface is no fault: obj-specific lines are simply absent
  // from the log, and the schemes below are still tried.
  if (void* general = query(options, fact::ICoreWebView2EnvironmentOptions::iid)) {
    using O = fact::ICoreWebView2EnvironmentOptions::Slot;
    LPWSTR text = nullptr;
    call(general, O::get_TargetCompatibleBrowserVersion, &text);
    record("options TargetCompatibleBrowserVersion=" + take_string(text, "TargetCompatibleBrowserVersion"));
    // take_string has freed the previous text. Without the reset, a getter that fails without
    // writing would leave the stale pointer to be read and freed again.
    text = nullptr;
    call(general, O::get_AdditionalBrowserArguments, &text);
    record("options AdditionalBrowserArguments=" + take_string(text, "AdditionalBrowserArguments"));
    text = nullptr;
    call(general, O::get_Language, &text);
    record("options Language=" + take_string(text, "Language"));
    // Starts as TRUE, so a logged 0 shows that the host really wrote the value.
    BOOL sso = TRUE;
    call(general, O::get_AllowSingleSignOnUsingOSPrimaryAccount, &sso);
    record("options AllowSingleSignOnUsingOSPrimaryAccount=" + std::to_string(sso));
    release(general);
  }
  void* schemes = query(options, fact::ICoreWebView2EnvironmentOptions4::iid);
  if (!schemes) return;
  UINT32 count = 0;
  void** registrations = nullptr;
  call(schemes, fact::ICoreWebView2EnvironmentOptions4::GetCustomSchemeRegistrations, &count, &registrations);
  // The array block is checked here; the registrations in it are objects with their own references
  // and are released one by one below.
  if (registrations && !from_cotask(registrations))
    record("FAULT: the scheme registration array was not allocated with CoTaskMemAlloc");
  for (UINT32 i = 0; i < count; ++i) {
    using R = fact::ICoreWebView2CustomSchemeRegistration::Slot;
    void* registration = registrations[i];
    LPWSTR name = nullptr;
    BOOL secure = FALSE, authority = FALSE;
    call(registration, R::get_SchemeName, &name);
    call(registration, R::get_TreatAsSecure, &secure);
    call(registration, R::get_HasAuthorityComponent, &authority);
    UINT32 origin_count = 0;
    LPWSTR* origins = nullptr;
    call(registration, R::GetAllowedOrigins, &origin_count, &origins);
    std::string line = "scheme " + take_string(name, "SchemeName") + " secure=" + std::to_string(secure) +
                       " authority=" + std::to_string(authority) + " origins=";
    // Any FAULT about this scheme is logged ahead of its "scheme" line, which is recorded only
    // when complete.
    if (origins && !from_cotask(origins)) record("FAULT: the allowed-origins array was not allocated with CoTaskMemAlloc");
    // Each origin is a block of its own, freed by take_string; the array that held them is freed
    // afterwards. Two origins a and b are logged as "origins=a,b".
    for (UINT32 j = 0; j < origin_count; ++j) line += (j ? "," : "") + take_string(origins[j], "an allowed origin");
    CoTaskMemFree(origins);
    record(line);
    release(registration);
  }
  CoTaskMemFree(registrations);
  release(schemes);
}

std::string mode() {
  char value[32] = {};
  // An unset variable leaves the zeroed buffer alone. The result is then empty, matches no mode
  // name, and everything succeeds.
  GetEnvironmentVariableA("WEBVIEW2_STANDIN_MODE", value, sizeof value);
  return value;
}

int copy_out(const std::wstring& text, wchar_t* buffer, int capacity) {
  if (buffer && capacity > 0) {
    // One place is kept for the terminator. "hello" with capacity 4 is stored as "hel", yet the
    // result is 5, so a caller can see that the text was cut. A null buffer only measures.
    const std::size_t n = std::min(text.size(), std::size_t(capacity - 1));
    std::copy(text.begin(), text.begin() + std::ptrdiff_t(n), buffer);
    buffer[n] = L'\0';
  }
  return int(text.size());
}

std::wstring joined(const std::vector<std::wstring>& lines) {
  std::wstring out;
  // The separator goes between lines and not after the last, unlike in StandinLog, where each line
  // ends with one.
  for (const auto& line : lines) out += (out.empty() ? L"" : L"\n") + line;
  return out;
}

}  // namespace

// --- the runtime's entry point ----------------------------------------------

STANDIN_EXPORT HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(bool check_running_instance,
                                                                                int runtime_type,
                                                                                PCWSTR user_data_folder,
                                                                                IUnknown* options, void* handler) {
  // Recorded before any check, so a call that is then refused still shows up.
  record("CreateWebViewEnvironmentWithOptionsInternal check=" + std::to_string(int(check_running_instance)) +
         " type=" + std::to_string(runtime_type) + " user_data=" + utf8(user_data_folder));
  if (!handler) return E_POINTER;
  // Read during the call itself, so no reference to the options has to be kept for the job.
  if (options) read_options(options);
  // The job keeps this copy, so changing the variable before the message loop runs does not affect
  // a creation already under way.
  const std::string how = mode();
  // Leaves before add_ref, so the handler is neither kept nor called.
  if (how == "fail-now") return E_ACCESSDENIED;
  add_ref(handler);
  later([handler, how] {
    if (how == "silent") return;  // keeps its reference, never answers
    if (how == "fail-later") {
      call(handler, 3, E_ACCESSDENIED, static_cast<void*>(nullptr));
    } else {
      auto* environment = make<Environment>("Environment", environment_vtable(), {fact::ICoreWebView2Environment::iid});
      call(handler, 3, S_OK, static_cast<void*>(environment));
      // Gives up the creator's reference; the environment lives on only if the handler took one.
      obj_release(environment);
    }
    release(handler);
  });
  return S_OK;
}

// --- test controls -------------------------------------------------------------

STANDIN_EXPORT int StandinLog(char* buffer, int capacity) {
  std::string text;
  // Rebuilt in full at each call and never cleared, so a test can measure with a null buffer first
  // and then fetch with room for the terminator.
  for (const auto& line : log_lines()) text += line + "\n";
  if (buffer && capacity > 0) {
    const std::size_t n = std::min(text.size(), std::size_t(capacity - 1));
    text.copy(buffer, n);
    buffer[n] = '\0';
  }
  return int(text.size());
}

// The newest, as window handles may be used again.
STANDIN_EXPORT int StandinViewOf(HWND parent) {
  // The test comes before the decrement, so the unsigned index cannot wrap: with three views it
  // visits 2, 1, 0, and with none it stops at once.
  for (std::size_t i = views().size(); i-- > 0;)
    if (views()[i]->parent == parent) return int(i);
  return -1;
}

STANDIN_EXPORT HRESULT StandinWebMessage(int index, const wchar_t* source, const wchar_t* json) {
  WebView* view = view_at(index);
  if (!view || !source || !json) return E_INVALIDARG;
  auto* args = make<MessageArgs>("WebMessageReceivedEventArgs", message_args_vtable(),
                                 {fact::ICoreWebView2WebMessageReceivedEventArgs::iid});
  args->source = source;
  args->json = json;
  // The handlers have finished when this returns, so a reply they post at once is already in
  // view->posted. S_OK says nothing about whether a handler was registered.
  invoke_all(view, view->on_message, args);
  obj_release(args);
  return S_OK;
}

STANDIN_EXPORT int StandinRequest(int index, const wchar_t* uri, StandinReply* reply) {
  WebView* view = view_at(index);
  if (!view || !uri || !reply) return 0;
  bool filtered = false;
  // One matching filter is enough, and a view without filters never reaches the host.
  for (const auto& filter : view->filters) filtered = filtered || glob(filter.c_str(), uri);
  if (!filtered) return 0;  // goes to the network, not to the host
  auto* request = make<Request>("WebResourceRequest", request_vtable(), {fact::ICoreWebView2WebResourceRequest::iid});
  request->uri = uri;
  auto* args = make<ResourceArgs>("WebResourceRequestedEventArgs", resource_args_vtable(),
                                  {fact::ICoreWebView2WebResourceRequestedEventArgs::iid});
  // The reference from make() moves to the arguments, whose destructor releases it; releasing
  // `request` here as well would be one too many.
  args->request = request;
  invoke_all(view, view->on_resource, args);
  // Borrowed from `args`, so everything is copied into the reply before the arguments are
  // released.
  const Response* response = args->response;
  // Stays 0 when a filter matched but no handler put a response; the reply is then left untouched.
  int answered = 0;
  if (response) {
    reply->status = response->status;
    // The sizes are those of the arrays in StandinReply, so a longer reason is cut to 63
    // characters and longer headers to 2047.
    copy_out(response->reason, reply->reason, 64);
    copy_out(response->headers, reply->headers, 2048);
    reply->body_size = ULONG(response->body.size());
    // The additional byte makes the request nonzero even for an empty body; body_size does not
    // count it.
    reply->body = static_cast<BYTE*>(CoTaskMemAlloc(response->body.size() + 1));
    std::copy(response->body.begin(), response->body.end(), reply->body);
    answered = 1;
  }
  obj_release(args);
  return answered;
}

STANDIN_EXPORT int StandinNavigate(int index, const wchar_t* uri, BOOL user_initiated) {
  WebView* view = view_at(index);
  // 1 when cancelled, 0 when the address changed, -1 for an unknown view or a null address.
  return view && uri ? int(navigate(view, uri, user_initiated)) : -1;
}

STANDIN_EXPORT int StandinNewWindow(int index, const wchar_t* uri) {
  WebView* view = view_at(index);
  if (!view || !uri) return -1;
  auto* args = make<NewWindowArgs>("NewWindowRequestedEventArgs", new_window_args_vtable(),
                                   {fact::ICoreWebView2NewWindowRequestedEventArgs::iid});
  args->uri = uri;
  invoke_all(view, view->on_new_window, args);
  // A BOOL may be any nonzero value, so it is brought down to exactly 1 or 0.
  const int handled = args->handled ? 1 : 0;
  obj_release(args);
  return handled;
}

STANDIN_EXPORT int StandinTakePosted(int index, wchar_t* buffer, int capacity) {
  WebView* view = view_at(index);
  if (!view) return -1;
  copy_out(joined(view->posted), buffer, capacity);
  // The number of messages, not the length of the text as in StandinSource and StandinScripts. The
  // messages are dropped even if the buffer was too small, so the caller has to bring enough room
  // the first time.
  const int count = int(view->posted.size());
  view->posted.clear();
  return count;
}

STANDIN_EXPORT int StandinSource(int index, wchar_t* buffer, int capacity) {
  WebView* view = view_at(index);
  return view ? copy_out(view->source, buffer, capacity) : -1;
}

STANDIN_EXPORT int StandinScripts(int index, wchar_t* buffer, int capacity) {
  WebView* view = view_at(index);
  // Scripts stay in the list, so repeated calls give the same text, unlike the posted messages.
  return view ? copy_out(joined(view->scripts), buffer, capacity) : -1;
}
