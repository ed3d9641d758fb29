// Our declarations of the WebView2 COM interfaces that the host uses, written
// from the interface tables (IID, base, methods in vtable order) of the
// runtime's published interface definition. No SDK header exists for this
// build; tests/wine/webview2_abi_test.cpp checks every IID and every slot.
//
// Rules that keep them correct:
// - methods are declared in vtable order, without overloads or destructors,
//   so g++'s vtable is the COM vtable;
// - a runtime interface is declared up to the last slot the host calls, with
//   every slot before it; an interface the host implements is declared whole;
// - every LPWSTR out-parameter is CoTaskMemAlloc'd by the callee and freed by
//   the caller with CoTaskMemFree, in both directions.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <eventtoken.h>

#include <cstdint>

namespace murmel::webview2 {

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (36 characters) as a GUID, at compile time.
consteval GUID guid(const char (&text)[37]) {
  // Reads `digits` characters starting at `from` as one base-16 number, in either letter case:
  // "fc" gives 15 * 16 + 12 = 252. The longest group read is 8 digits, which fits easily.
  auto hex = [&](int from, int digits) {
    unsigned long long v = 0;
    for (int i = from; i < from + digits; ++i) {
      const char c = text[i];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      // The function is consteval, so reaching this throw makes the call no constant expression
      // and the build stops. Nothing is ever thrown at run time.
      if (d < 0) throw "not a hex digit";
      v = v * 16 + unsigned(d);
    }
    return v;
  };
  // Only the four dash positions are tested here. A dash anywhere else falls into a group that
  // hex() reads, and is refused there.
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "not a GUID";
  GUID g{};
  // The first three groups are stored as numbers, the last two as single bytes in text order.
  // "b96d755e-0319-4e92-a296-23436f46a1fc" gives Data1 0xb96d755e, Data2 0x0319, Data3 0x4e92 and
  // Data4 a2 96 23 43 6f 46 a1 fc.
  g.Data1 = static_cast<unsigned long>(hex(0, 8));
  g.Data2 = static_cast<unsigned short>(hex(9, 4));
  g.Data3 = static_cast<unsigned short>(hex(14, 4));
  g.Data4[0] = static_cast<unsigned char>(hex(19, 2));
  g.Data4[1] = static_cast<unsigned char>(hex(21, 2));
  // The last group starts at character 24, after the dash at 23. The final round, i = 5, reads
  // characters 34 and 35, the last two before the terminator.
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<unsigned char>(hex(24 + 2 * i, 2));
  return g;
}

// Four bytes in the order A, R, G, B (not a COLORREF); passed by value.
struct COREWEBVIEW2_COLOR {
  // The order of the fields is part of the binary interface. A is the opacity: 0 is fully
  // transparent, 255 is opaque.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};
// Both types cross the interface by value, so their size decides how an argument is passed. A
// different size would break the calls at run time without a compile error, hence the checks here.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);
static_assert(sizeof(EventRegistrationToken) == 8);

// Enumerations are 32-bit.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : std::int32_t { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
// The fixed underlying type sets the width of the argument in the call. Only the value that
// WebView::focus() passes is listed.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : std::int32_t { COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0 };
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : std::int32_t { COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG = 0 };

// Interfaces that only appear as parameter types of slots the host never calls.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
// A pointer to an incomplete type is enough for a slot's signature, and the compiler refuses any
// attempt to call through it.
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2HttpRequestHeaders;

// These are defined further down, but the interfaces name each other in their parameters, so all
// the names must be known before the first definition.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceRequest;

// Gives a slot its HRESULT return type and the COM calling convention, which on 32-bit x86 is
// stdcall, where the callee clears the stack. The parameters and "= 0" follow at the place of use.
// It is undefined again at the end of the header.
#define MURMEL_WV2_METHOD(name) virtual HRESULT STDMETHODCALLTYPE name

// --- objects of the runtime (the host calls them) ---------------------------

// Declared through slot 5 (get_BrowserVersionString).
struct ICoreWebView2Environment : IUnknown {
  // IUnknown takes slots 0 to 2, so the first method of an interface derived directly from it is
  // slot 3. A static member such as iid takes no room in the object or in the vtable.
  static constexpr GUID iid = guid("b96d755e-0319-4e92-a296-23436f46a1fc");
  // The result comes later through the handler; the HRESULT returned here only tells whether the
  // request was accepted.
  MURMEL_WV2_METHOD(CreateCoreWebView2Controller)(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds a response without sending it. WebView::on_resource() passes it to put_Response to
  // answer the request. The headers are one string with a newline between entries.
  MURMEL_WV2_METHOD(CreateWebResourceResponse)(IStream* content, int status_code, LPCWSTR reason_phrase, LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) = 0;
  MURMEL_WV2_METHOD(get_BrowserVersionString)(LPWSTR* version) = 0;
};

// Declared whole (slots 3-25).
struct ICoreWebView2Controller : IUnknown {
  static constexpr GUID iid = guid("4d00c0d1-9434-4eb6-8078-8697a560334f");
  // Unused slots must stay as placeholders. Without get_IsVisible, put_IsVisible would move from
  // slot 4 to 3 and its callers would reach the getter, with no error from the compiler.
  MURMEL_WV2_METHOD(get_IsVisible)(BOOL* visible) = 0;
  MURMEL_WV2_METHOD(put_IsVisible)(BOOL visible) = 0;
  MURMEL_WV2_METHOD(get_Bounds)(RECT* bounds) = 0;
  // The rectangle is passed by value and is in the client coordinates of the parent window, so
  // what GetClientRect returns can be handed over as it is.
  MURMEL_WV2_METHOD(put_Bounds)(RECT bounds) = 0;
  MURMEL_WV2_METHOD(get_ZoomFactor)(double* factor) = 0;
  MURMEL_WV2_METHOD(put_ZoomFactor)(double factor) = 0;
  MURMEL_WV2_METHOD(add_ZoomFactorChanged)(ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_ZoomFactorChanged)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(SetBoundsAndZoomFactor)(RECT bounds, double factor) = 0;
  // Moves the keyboard focus into the web content. WebView::focus() needs it because focus given
  // to the host window does not reach the page by itself.
  MURMEL_WV2_METHOD(MoveFocus)(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  MURMEL_WV2_METHOD(add_MoveFocusRequested)(ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_MoveFocusRequested)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_GotFocus)(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_GotFocus)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_LostFocus)(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_LostFocus)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_AcceleratorKeyPressed)(ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_AcceleratorKeyPressed)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(get_ParentWindow)(HWND* parent) = 0;
  MURMEL_WV2_METHOD(put_ParentWindow)(HWND parent) = 0;
  // Slot 23. A move of the host window leaves the bounds within it unchanged, so the runtime has
  // to be told of it separately.
  MURMEL_WV2_METHOD(NotifyParentWindowPositionChanged)() = 0;
  // Slot 24. Ends the view even while other references to the controller remain; releasing a
  // pointer only gives up that one reference.
  MURMEL_WV2_METHOD(Close)() = 0;
  // Slot 25, the last one of this interface. The caller receives a reference of its own and must
  // release it.
  MURMEL_WV2_METHOD(get_CoreWebView2)(ICoreWebView2** webview) = 0;
};

// Slots 26-27; the runtime may refuse this IID (older runtimes do).
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Its methods continue the base's table, so the base has to be declared to its end: a slot
  // missing there would shift both of these.
  static constexpr GUID iid = guid("c979903e-d4ca-4228-92eb-47ee3fa96eab");
  MURMEL_WV2_METHOD(get_DefaultBackgroundColor)(COREWEBVIEW2_COLOR* color) = 0;
  // WebView::attach() calls this only after a successful query for the interface, and otherwise
  // keeps the default background.
  MURMEL_WV2_METHOD(put_DefaultBackgroundColor)(COREWEBVIEW2_COLOR color) = 0;
};

// Declared through slot 57 (AddWebResourceRequestedFilter).
struct ICoreWebView2 : IUnknown {
  // The slots run from 3 to 57 without a gap. A line added, removed or moved in this list changes
  // the target of every call below it.
  static constexpr GUID iid = guid("76eceacb-0462-4d94-ac83-423a6793775e");
  MURMEL_WV2_METHOD(get_Settings)(ICoreWebView2Settings** settings) = 0;
  MURMEL_WV2_METHOD(get_Source)(LPWSTR* uri) = 0;
  // Returns once the navigation has been accepted or refused. The loading itself goes on
  // afterwards and is reported through events.
  MURMEL_WV2_METHOD(Navigate)(LPCWSTR uri) = 0;
  MURMEL_WV2_METHOD(NavigateToString)(LPCWSTR html) = 0;
  // The token written here is what the matching remove_ method takes to unregister the handler.
  // Each add_ and remove_ pair in this interface works that way.
  MURMEL_WV2_METHOD(add_NavigationStarting)(ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_NavigationStarting)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_ContentLoading)(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_ContentLoading)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_SourceChanged)(ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_SourceChanged)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_HistoryChanged)(ICoreWebView2HistoryChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_HistoryChanged)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_NavigationCompleted)(ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_NavigationCompleted)(EventRegistrationToken token) = 0;
  // Takes the same handler type as add_NavigationStarting, so the compiler cannot tell a mix-up of
  // the two. Only the slot differs: 17 here, 7 there.
  MURMEL_WV2_METHOD(add_FrameNavigationStarting)(ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_FrameNavigationStarting)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_FrameNavigationCompleted)(ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_FrameNavigationCompleted)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_ScriptDialogOpening)(ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_ScriptDialogOpening)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_PermissionRequested)(ICoreWebView2PermissionRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_PermissionRequested)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_ProcessFailed)(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_ProcessFailed)(EventRegistrationToken token) = 0;
  // Slot 27. The script runs in documents created after the registration, before their own
  // scripts. The registration completes through the handler, which is why WebView::attach() leaves
  // the first Navigate to that callback.
  MURMEL_WV2_METHOD(AddScriptToExecuteOnDocumentCreated)(LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  MURMEL_WV2_METHOD(RemoveScriptToExecuteOnDocumentCreated)(LPCWSTR id) = 0;
  MURMEL_WV2_METHOD(ExecuteScript)(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  MURMEL_WV2_METHOD(CapturePreview)(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format, IStream* stream,
                                    ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
  MURMEL_WV2_METHOD(Reload)() = 0;
  // The text must be valid JSON, and the page receives the parsed value. The next slot delivers
  // its text to the page as a plain string instead.
  MURMEL_WV2_METHOD(PostWebMessageAsJson)(LPCWSTR json) = 0;
  MURMEL_WV2_METHOD(PostWebMessageAsString)(LPCWSTR text) = 0;
  MURMEL_WV2_METHOD(add_WebMessageReceived)(ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_WebMessageReceived)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(CallDevToolsProtocolMethod)(LPCWSTR method, LPCWSTR parameters,
                                                ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  MURMEL_WV2_METHOD(get_BrowserProcessId)(UINT32* id) = 0;
  MURMEL_WV2_METHOD(get_CanGoBack)(BOOL* can) = 0;
  MURMEL_WV2_METHOD(get_CanGoForward)(BOOL* can) = 0;
  MURMEL_WV2_METHOD(GoBack)() = 0;
  MURMEL_WV2_METHOD(GoForward)() = 0;
  MURMEL_WV2_METHOD(GetDevToolsProtocolEventReceiver)(LPCWSTR event, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
  MURMEL_WV2_METHOD(Stop)() = 0;
  // Slot 44. Raised when the page asks for a window, for example through window.open(), and before
  // one is shown, so the handler can still prevent it.
  MURMEL_WV2_METHOD(add_NewWindowRequested)(ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_NewWindowRequested)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(add_DocumentTitleChanged)(ICoreWebView2DocumentTitleChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_DocumentTitleChanged)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(get_DocumentTitle)(LPWSTR* title) = 0;
  MURMEL_WV2_METHOD(AddHostObjectToScript)(LPCWSTR name, VARIANT* object) = 0;
  MURMEL_WV2_METHOD(RemoveHostObjectFromScript)(LPCWSTR name) = 0;
  // Slot 51. WebView::open_devtools() calls it.
  MURMEL_WV2_METHOD(OpenDevToolsWindow)() = 0;
  MURMEL_WV2_METHOD(add_ContainsFullScreenElementChanged)(ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler,
                                                          EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_ContainsFullScreenElementChanged)(EventRegistrationToken token) = 0;
  MURMEL_WV2_METHOD(get_ContainsFullScreenElement)(BOOL* contains) = 0;
  // Slot 55. Raised only for requests that match a filter added through slot 57, so both calls are
  // needed before anything arrives.
  MURMEL_WV2_METHOD(add_WebResourceRequested)(ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  MURMEL_WV2_METHOD(remove_WebResourceRequested)(EventRegistrationToken token) = 0;
  // "*" in the pattern stands for any run of characters. The const on the parameters themselves is
  // not part of the function's type and changes nothing for callers.
  MURMEL_WV2_METHOD(AddWebResourceRequestedFilter)(LPCWSTR const uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT const context) = 0;
};

// Declared through slot 18 (put_IsZoomControlEnabled).
struct ICoreWebView2Settings : IUnknown {
  // Each property is a getter and a setter in neighbouring slots, from 3 and 4 for scripts to 17
  // and 18 for zoom. BOOL is a 32-bit integer, not C++ bool; a bool argument such as
  // scripts_enabled is converted to 0 or 1 in the call.
  static constexpr GUID iid = guid("e562e4f0-d7fa-43ac-8d71-c05150499f00");
  MURMEL_WV2_METHOD(get_IsScriptEnabled)(BOOL* value) = 0;
  MURMEL_WV2_METHOD(put_IsScriptEnabled)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_IsWebMessageEnabled)(BOOL* value) = 0;
  // Controls whether the page can post messages to the host. The page bridge depends on it, so
  // WebView::attach() sets it regardless of the caller's settings.
  MURMEL_WV2_METHOD(put_IsWebMessageEnabled)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_AreDefaultScriptDialogsEnabled)(BOOL* value) = 0;
  MURMEL_WV2_METHOD(put_AreDefaultScriptDialogsEnabled)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_IsStatusBarEnabled)(BOOL* value) = 0;
  MURMEL_WV2_METHOD(put_IsStatusBarEnabled)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_AreDevToolsEnabled)(BOOL* value) = 0;
  MURMEL_WV2_METHOD(put_AreDevToolsEnabled)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_AreDefaultContextMenusEnabled)(BOOL* value) = 0;
  MURMEL_WV2_METHOD(put_AreDefaultContextMenusEnabled)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_AreHostObjectsAllowed)(BOOL* value) = 0;
  // Concerns objects shared through AddHostObjectToScript. The view exchanges messages only and
  // turns this off.
  MURMEL_WV2_METHOD(put_AreHostObjectsAllowed)(BOOL value) = 0;
  MURMEL_WV2_METHOD(get_IsZoomControlEnabled)(BOOL* value) = 0;
  MURMEL_WV2_METHOD(put_IsZoomControlEnabled)(BOOL value) = 0;
};

// Declared through slot 4 (get_WebMessageAsJson).
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr GUID iid = guid("0f99a40c-e962-4207-9e92-e3d542eff849");
  // The URI of the document that posted the message. WebView::on_message() compares it with the
  // pages' origin before it reads the content.
  MURMEL_WV2_METHOD(get_Source)(LPWSTR* uri) = 0;
  // The content arrives as JSON text whatever the page posted, so the string hi comes with its
  // quotes, as "hi".
  MURMEL_WV2_METHOD(get_WebMessageAsJson)(LPWSTR* json) = 0;
};

// Declared through slot 5 (put_Response).
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  // If no response has been put when the event is over, the runtime treats the request as one that
  // the host did not handle.
  static constexpr GUID iid = guid("453e667f-12c7-49d4-be6d-ddbe7956f57a");
  MURMEL_WV2_METHOD(get_Request)(ICoreWebView2WebResourceRequest** request) = 0;
  // Not used by WebView, but it has to hold slot 4 so that put_Response stays at slot 5.
  MURMEL_WV2_METHOD(get_Response)(ICoreWebView2WebResourceResponse** response) = 0;
  MURMEL_WV2_METHOD(put_Response)(ICoreWebView2WebResourceResponse* response) = 0;
};

// Declared through slot 3 (get_Uri).
struct ICoreWebView2WebResourceRequest : IUnknown {
  static constexpr GUID iid = guid("97055cd4-512c-4264-8b5f-e3f446cea6a5");
  // Gives the whole URI, which WebView::on_resource() cuts down with page_request_path() before it
  // asks for the content.
  MURMEL_WV2_METHOD(get_Uri)(LPWSTR* uri) = 0;
};

// The host only hands it on (from CreateWebResourceResponse to put_Response).
struct ICoreWebView2WebResourceResponse : IUnknown {
  // With only the inherited IUnknown slots declared, the host can hold, release and pass on a
  // response, but not read or change it through this type.
  static constexpr GUID iid = guid("aafcc94f-fa27-48fd-97df-830ef75aaec9");
};

// Declared through slot 8 (put_Cancel).
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  // WebView::on_navigation() uses slots 3, 4 and 8; those between are there to keep the numbering.
  static constexpr GUID iid = guid("5b495469-e119-438a-9b18-7604f25f2e49");
  MURMEL_WV2_METHOD(get_Uri)(LPWSTR* uri) = 0;
  MURMEL_WV2_METHOD(get_IsUserInitiated)(BOOL* user) = 0;
  MURMEL_WV2_METHOD(get_IsRedirected)(BOOL* redirected) = 0;
  MURMEL_WV2_METHOD(get_RequestHeaders)(ICoreWebView2HttpRequestHeaders** headers) = 0;
  MURMEL_WV2_METHOD(get_Cancel)(BOOL* cancel) = 0;
  // Has to be called before the handler returns, as the runtime then goes on with the navigation
  // or drops it according to this value.
  MURMEL_WV2_METHOD(put_Cancel)(BOOL cancel) = 0;
};

// Declared through slot 6 (put_Handled).
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  static constexpr GUID iid = guid("34acb11c-fc37-4418-9132-f9c21d1eafb9");
  MURMEL_WV2_METHOD(get_Uri)(LPWSTR* uri) = 0;
  MURMEL_WV2_METHOD(put_NewWindow)(ICoreWebView2* window) = 0;
  MURMEL_WV2_METHOD(get_NewWindow)(ICoreWebView2** window) = 0;
  // TRUE without a window given through put_NewWindow means that none opens. Left FALSE, the
  // runtime opens a window of its own.
  MURMEL_WV2_METHOD(put_Handled)(BOOL handled) = 0;
};

// --- objects of the host (the runtime calls them; declared whole) -----------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The runtime calls Invoke through slot 3 of the host's object. The same holds for the other
  // handlers below.
  static constexpr GUID iid = guid("4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d");
  MURMEL_WV2_METHOD(Invoke)(HRESULT result, ICoreWebView2Environment* environment) = 0;
};

// On success the controller is lent for the call, so the host must take a reference to keep it.
// WebView::create() closes a controller that arrives after its view has gone.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr GUID iid = guid("6c4819f3-c9b7-4260-8127-c9f5bde7f68c");
  MURMEL_WV2_METHOD(Invoke)(HRESULT result, ICoreWebView2Controller* controller) = 0;
};

// Event handlers get the sender and the arguments, where completion handlers get a result.
// WebView::forward() relies on this common shape: it drops the sender and passes the arguments to
// a member function.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID iid = guid("57213f19-00e6-49fa-8e07-898ea01ecbd2");
  MURMEL_WV2_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// Invoked for each request that matches a filter. The answer goes back through put_Response on the
// arguments, not through the return value.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  static constexpr GUID iid = guid("ab00b74c-15f1-4646-80e8-e76341d25d71");
  MURMEL_WV2_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// Serves both the top-level event and the frame event, since both add_ methods accept this type.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr GUID iid = guid("9adbe429-f36d-432b-9ddc-f8881fbd76e3");
  MURMEL_WV2_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  static constexpr GUID iid = guid("d4c185fe-c81c-4989-97af-2d3fa7ab5651");
  MURMEL_WV2_METHOD(Invoke)(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The id identifies the script for RemoveScriptToExecuteOnDocumentCreated. WebView keeps its
// bridge for good and ignores it. The string is an in-parameter and stays the runtime's.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  static constexpr GUID iid = guid("b99369f3-9b11-47b5-bc6f-8e7895fcea17");
  MURMEL_WV2_METHOD(Invoke)(HRESULT result, LPCWSTR id) = 0;
};

// Here the host supplies the object and the runtime reads it through the getters. Every slot from
// 3 to 10 needs an implementation, the setters too, as the runtime goes by position.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  static constexpr GUID iid = guid("2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5");
  MURMEL_WV2_METHOD(get_AdditionalBrowserArguments)(LPWSTR* value) = 0;
  MURMEL_WV2_METHOD(put_AdditionalBrowserArguments)(LPCWSTR value) = 0;
  MURMEL_WV2_METHOD(get_Language)(LPWSTR* value) = 0;
  MURMEL_WV2_METHOD(put_Language)(LPCWSTR value) = 0;
  MURMEL_WV2_METHOD(get_TargetCompatibleBrowserVersion)(LPWSTR* value) = 0;
  MURMEL_WV2_METHOD(put_TargetCompatibleBrowserVersion)(LPCWSTR value) = 0;
  MURMEL_WV2_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL* allow) = 0;
  MURMEL_WV2_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount)(BOOL allow) = 0;
};

// Not derived from ICoreWebView2EnvironmentOptions: the options object answers
// QueryInterface for each of the two separately.
struct ICoreWebView2EnvironmentOptions4 : IUnknown {
  static constexpr GUID iid = guid("ac52d13f-0d38-475a-9dca-876580d6793e");
  // The callee allocates the array with CoTaskMemAlloc and adds a reference to each element. The
  // caller releases the elements and then frees the array, hence the three levels of pointer.
  MURMEL_WV2_METHOD(GetCustomSchemeRegistrations)(UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) = 0;
  // Here the array belongs to the caller, so an implementation that keeps the registrations needs
  // its own copy of the pointers and a reference to each.
  MURMEL_WV2_METHOD(SetCustomSchemeRegistrations)(UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) = 0;
};

// Describes one custom scheme to the runtime. The name has a getter but no setter, so an
// implementation has to be given it in some other way, such as at construction.
struct ICoreWebView2CustomSchemeRegistration : IUnknown {
  static constexpr GUID iid = guid("d60ac92c-37a6-4b26-a39e-95cfe59047bb");
  MURMEL_WV2_METHOD(get_SchemeName)(LPWSTR* name) = 0;
  // TRUE makes pages of the scheme a secure context, as https pages are, which some web APIs
  // require.
  MURMEL_WV2_METHOD(get_TreatAsSecure)(BOOL* secure) = 0;
  MURMEL_WV2_METHOD(put_TreatAsSecure)(BOOL secure) = 0;
  // Both the array and each string in it are allocated separately with CoTaskMemAlloc, and the
  // caller frees them all.
  MURMEL_WV2_METHOD(GetAllowedOrigins)(UINT32* count, LPWSTR** origins) = 0;
  MURMEL_WV2_METHOD(SetAllowedOrigins)(UINT32 count, LPCWSTR* origins) = 0;
  MURMEL_WV2_METHOD(get_HasAuthorityComponent)(BOOL* has) = 0;
  MURMEL_WV2_METHOD(put_HasAuthorityComponent)(BOOL has) = 0;
};

#undef MURMEL_WV2_METHOD

// The runtime's entry point, exported by EmbeddedBrowserWebView.dll.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDAPICALLTYPE*)(
    bool check_running_instance, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace murmel::webview2
