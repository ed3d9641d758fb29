// The WebView2 interface facts the host relies on, transcribed from the
// runtime's published interface definition (IID and vtable slot of every
// method, slots 0-2 being IUnknown's). Independent of the host's own
// declarations: webview2_abi_test checks those against this table, and the
// stand-in runtime lays out its objects by these slots.
#pragma once

namespace fact {

// base IUnknown
namespace ICoreWebView2Environment {
// Bare lowercase hex with hyphens and no braces. Windows' IIDFromString wants the braced form, so
// code that parses this string has to add braces first or read the fields itself.
inline constexpr const char* iid = "b96d755e-0319-4e92-a296-23436f46a1fc";
// The enum is unscoped, so its names land in the surrounding namespace and convert to int without
// a cast: fact::ICoreWebView2Environment::get_BrowserVersionString is simply 5. The namespace per
// interface is what lets get_Source or slot_count repeat with different values.
enum Slot : int {
  CreateCoreWebView2Controller = 3,
  CreateWebResourceResponse = 4,
  get_BrowserVersionString = 5,
  add_NewBrowserVersionAvailable = 6,
  remove_NewBrowserVersionAvailable = 7,
  // One past the last slot, with IUnknown's three counted in: 3 + 5 methods = 8. A method entry
  // added above has to move this number too, or a table sized by it ends too early.
  slot_count = 8,
};
}  // namespace ICoreWebView2Environment

// base IUnknown
namespace ICoreWebView2Controller {
inline constexpr const char* iid = "4d00c0d1-9434-4eb6-8078-8697a560334f";
// The order is the contract: a COM call goes through the pointer at slot times pointer size, so in
// a 64-bit process Close is fetched from byte 24 * 8 = 192. One entry out of place makes a call
// land in a neighbouring method with the wrong arguments.
enum Slot : int {
  get_IsVisible = 3,
  put_IsVisible = 4,
  get_Bounds = 5,
  put_Bounds = 6,
  get_ZoomFactor = 7,
  put_ZoomFactor = 8,
  add_ZoomFactorChanged = 9,
  remove_ZoomFactorChanged = 10,
  SetBoundsAndZoomFactor = 11,
  MoveFocus = 12,
  add_MoveFocusRequested = 13,
  remove_MoveFocusRequested = 14,
  add_GotFocus = 15,
  remove_GotFocus = 16,
  add_LostFocus = 17,
  remove_LostFocus = 18,
  add_AcceleratorKeyPressed = 19,
  remove_AcceleratorKeyPressed = 20,
  get_ParentWindow = 21,
  put_ParentWindow = 22,
  NotifyParentWindowPositionChanged = 23,
  Close = 24,
  get_CoreWebView2 = 25,
  slot_count = 26,
};
}  // namespace ICoreWebView2Controller

// base ICoreWebView2Controller
namespace ICoreWebView2Controller2 {
inline constexpr const char* iid = "c979903e-d4ca-4228-92eb-47ee3fa96eab";
enum Slot : int {
  // A derived COM interface appends to its base's table, so numbering goes on at 26, the
  // slot_count of ICoreWebView2Controller, instead of starting at 3. Slots 0 to 25 keep their base
  // meaning, and the count of 28 below includes them.
  get_DefaultBackgroundColor = 26,
  put_DefaultBackgroundColor = 27,
  slot_count = 28,
};
}  // namespace ICoreWebView2Controller2

// base IUnknown
namespace ICoreWebView2 {
inline constexpr const char* iid = "76eceacb-0462-4d94-ac83-423a6793775e";
enum Slot : int {
  get_Settings = 3,
  get_Source = 4,
  Navigate = 5,
  NavigateToString = 6,
  add_NavigationStarting = 7,
  remove_NavigationStarting = 8,
  add_ContentLoading = 9,
  remove_ContentLoading = 10,
  add_SourceChanged = 11,
  remove_SourceChanged = 12,
  add_HistoryChanged = 13,
  remove_HistoryChanged = 14,
  add_NavigationCompleted = 15,
  remove_NavigationCompleted = 16,
  add_FrameNavigationStarting = 17,
  remove_FrameNavigationStarting = 18,
  add_FrameNavigationCompleted = 19,
  remove_FrameNavigationCompleted = 20,
  add_ScriptDialogOpening = 21,
  remove_ScriptDialogOpening = 22,
  add_PermissionRequested = 23,
  remove_PermissionRequested = 24,
  add_ProcessFailed = 25,
  remove_ProcessFailed = 26,
  AddScriptToExecuteOnDocumentCreated = 27,
  RemoveScriptToExecuteOnDocumentCreated = 28,
  ExecuteScript = 29,
  CapturePreview = 30,
  Reload = 31,
  PostWebMessageAsJson = 32,
  PostWebMessageAsString = 33,
  add_WebMessageReceived = 34,
  remove_WebMessageReceived = 35,
  CallDevToolsProtocolMethod = 36,
  get_BrowserProcessId = 37,
  get_CanGoBack = 38,
  get_CanGoForward = 39,
  GoBack = 40,
  GoForward = 41,
  GetDevToolsProtocolEventReceiver = 42,
  Stop = 43,
  add_NewWindowRequested = 44,
  remove_NewWindowRequested = 45,
  add_DocumentTitleChanged = 46,
  remove_DocumentTitleChanged = 47,
  get_DocumentTitle = 48,
  AddHostObjectToScript = 49,
  RemoveHostObjectFromScript = 50,
  OpenDevToolsWindow = 51,
  add_ContainsFullScreenElementChanged = 52,
  remove_ContainsFullScreenElementChanged = 53,
  get_ContainsFullScreenElement = 54,
  add_WebResourceRequested = 55,
  remove_WebResourceRequested = 56,
  // add_WebResourceRequested at slot 55 is not enough by itself: the event is raised for requests
  // that match a registered filter, so a host that adds none sees no requests.
  AddWebResourceRequestedFilter = 57,
  RemoveWebResourceRequestedFilter = 58,
  add_WindowCloseRequested = 59,
  remove_WindowCloseRequested = 60,
  slot_count = 61,
};
}  // namespace ICoreWebView2

// base IUnknown
namespace ICoreWebView2Settings {
inline constexpr const char* iid = "e562e4f0-d7fa-43ac-8d71-c05150499f00";
// Nine read-write properties, getter first: the getters sit on the odd slots 3 to 19 with the
// setter one above, so the count is 3 + 2 * 9 = 21.
enum Slot : int {
  get_IsScriptEnabled = 3,
  put_IsScriptEnabled = 4,
  get_IsWebMessageEnabled = 5,
  put_IsWebMessageEnabled = 6,
  get_AreDefaultScriptDialogsEnabled = 7,
  put_AreDefaultScriptDialogsEnabled = 8,
  get_IsStatusBarEnabled = 9,
  put_IsStatusBarEnabled = 10,
  get_AreDevToolsEnabled = 11,
  put_AreDevToolsEnabled = 12,
  get_AreDefaultContextMenusEnabled = 13,
  put_AreDefaultContextMenusEnabled = 14,
  get_AreHostObjectsAllowed = 15,
  put_AreHostObjectsAllowed = 16,
  get_IsZoomControlEnabled = 17,
  put_IsZoomControlEnabled = 18,
  get_IsBuiltInErrorPageEnabled = 19,
  put_IsBuiltInErrorPageEnabled = 20,
  slot_count = 21,
};
}  // namespace ICoreWebView2Settings

// base IUnknown
namespace ICoreWebView2WebMessageReceivedEventArgs {
inline constexpr const char* iid = "0f99a40c-e962-4207-9e92-e3d542eff849";
enum Slot : int {
  // ICoreWebView2 has a get_Source too, at slot 4. Taking the number from that namespace would
  // call get_WebMessageAsJson here.
  get_Source = 3,
  get_WebMessageAsJson = 4,
  TryGetWebMessageAsString = 5,
  slot_count = 6,
};
}  // namespace ICoreWebView2WebMessageReceivedEventArgs

// base IUnknown
namespace ICoreWebView2WebResourceRequestedEventArgs {
inline constexpr const char* iid = "453e667f-12c7-49d4-be6d-ddbe7956f57a";
enum Slot : int {
  get_Request = 3,
  get_Response = 4,
  put_Response = 5,
  // Yields the ICoreWebView2Deferral described at the end of the table. A handler that takes one
  // may return before the response is set; the request then stays pending until Complete is
  // called.
  GetDeferral = 6,
  get_ResourceContext = 7,
  slot_count = 8,
};
}  // namespace ICoreWebView2WebResourceRequestedEventArgs

// base IUnknown
namespace ICoreWebView2WebResourceRequest {
inline constexpr const char* iid = "97055cd4-512c-4264-8b5f-e3f446cea6a5";
enum Slot : int {
  get_Uri = 3,
  put_Uri = 4,
  get_Method = 5,
  put_Method = 6,
  get_Content = 7,
  put_Content = 8,
  get_Headers = 9,
  slot_count = 10,
};
}  // namespace ICoreWebView2WebResourceRequest

// base IUnknown
namespace ICoreWebView2WebResourceResponse {
inline constexpr const char* iid = "aafcc94f-fa27-48fd-97df-830ef75aaec9";
enum Slot : int {
  get_Content = 3,
  put_Content = 4,
  // This lone getter breaks the pairing: the getters after it fall on even slots (6 and 8), while
  // get_Content is on 3. Deriving a slot from the pattern of pairs goes wrong from here on.
  get_Headers = 5,
  get_StatusCode = 6,
  put_StatusCode = 7,
  get_ReasonPhrase = 8,
  put_ReasonPhrase = 9,
  slot_count = 10,
};
}  // namespace ICoreWebView2WebResourceResponse

// base IUnknown
namespace ICoreWebView2NavigationStartingEventArgs {
inline constexpr const char* iid = "5b495469-e119-438a-9b18-7604f25f2e49";
enum Slot : int {
  get_Uri = 3,
  get_IsUserInitiated = 4,
  get_IsRedirected = 5,
  get_RequestHeaders = 6,
  get_Cancel = 7,
  put_Cancel = 8,
  get_NavigationId = 9,
  slot_count = 10,
};
}  // namespace ICoreWebView2NavigationStartingEventArgs

// base IUnknown
namespace ICoreWebView2NewWindowRequestedEventArgs {
inline constexpr const char* iid = "34acb11c-fc37-4418-9132-f9c21d1eafb9";
enum Slot : int {
  get_Uri = 3,
  // The setter comes before the getter here, and again for Handled at 6 and 7, the reverse of the
  // other interfaces in this table. Sorting them into the usual order would make a put_Handled
  // call run get_Handled, which takes the BOOL argument for a pointer to write through.
  put_NewWindow = 4,
  get_NewWindow = 5,
  put_Handled = 6,
  get_Handled = 7,
  get_IsUserInitiated = 8,
  GetDeferral = 9,
  get_WindowFeatures = 10,
  slot_count = 11,
};
}  // namespace ICoreWebView2NewWindowRequestedEventArgs

// base IUnknown
namespace ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
inline constexpr const char* iid = "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d";
// Handlers run the other way round: the host implements the object and the runtime calls slot 3.
// Invoke therefore has to sit right behind the three IUnknown methods in the host's own vtable.
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler

// base IUnknown
namespace ICoreWebView2CreateCoreWebView2ControllerCompletedHandler {
inline constexpr const char* iid = "6c4819f3-c9b7-4260-8127-c9f5bde7f68c";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2CreateCoreWebView2ControllerCompletedHandler

// base IUnknown
namespace ICoreWebView2WebMessageReceivedEventHandler {
// The handler namespaces share the same two enum values, so slots cannot tell one handler from
// another; the IID is what does.
inline constexpr const char* iid = "57213f19-00e6-49fa-8e07-898ea01ecbd2";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2WebMessageReceivedEventHandler

// base IUnknown
namespace ICoreWebView2WebResourceRequestedEventHandler {
inline constexpr const char* iid = "ab00b74c-15f1-4646-80e8-e76341d25d71";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2WebResourceRequestedEventHandler

// base IUnknown
namespace ICoreWebView2NavigationStartingEventHandler {
inline constexpr const char* iid = "9adbe429-f36d-432b-9ddc-f8881fbd76e3";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2NavigationStartingEventHandler

// base IUnknown
namespace ICoreWebView2NewWindowRequestedEventHandler {
inline constexpr const char* iid = "d4c185fe-c81c-4989-97af-2d3fa7ab5651";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2NewWindowRequestedEventHandler

// base IUnknown
namespace ICoreWebView2EnvironmentOptions {
inline constexpr const char* iid = "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5";
enum Slot : int {
  get_AdditionalBrowserArguments = 3,
  put_AdditionalBrowserArguments = 4,
  get_Language = 5,
  put_Language = 6,
  get_TargetCompatibleBrowserVersion = 7,
  put_TargetCompatibleBrowserVersion = 8,
  get_AllowSingleSignOnUsingOSPrimaryAccount = 9,
  put_AllowSingleSignOnUsingOSPrimaryAccount = 10,
  slot_count = 11,
};
}  // namespace ICoreWebView2EnvironmentOptions

// base IUnknown
namespace ICoreWebView2EnvironmentOptions4 {
inline constexpr const char* iid = "ac52d13f-0d38-475a-9dca-876580d6793e";
enum Slot : int {
  // Starts again at 3 in spite of the numbered name: unlike ICoreWebView2Controller2, this
  // interface derives straight from IUnknown. It is reached by QueryInterface, not by calling past
  // slot 10 of ICoreWebView2EnvironmentOptions.
  GetCustomSchemeRegistrations = 3,
  SetCustomSchemeRegistrations = 4,
  slot_count = 5,
};
}  // namespace ICoreWebView2EnvironmentOptions4

// base IUnknown
namespace ICoreWebView2CustomSchemeRegistration {
inline constexpr const char* iid = "d60ac92c-37a6-4b26-a39e-95cfe59047bb";
enum Slot : int {
  // The scheme name has no setter, so the pairs that follow start on an even slot: TreatAsSecure 4
  // and 5, origins 6 and 7, authority 8 and 9.
  get_SchemeName = 3,
  get_TreatAsSecure = 4,
  put_TreatAsSecure = 5,
  GetAllowedOrigins = 6,
  SetAllowedOrigins = 7,
  get_HasAuthorityComponent = 8,
  put_HasAuthorityComponent = 9,
  slot_count = 10,
};
}  // namespace ICoreWebView2CustomSchemeRegistration

// base IUnknown
namespace ICoreWebView2ExecuteScriptCompletedHandler {
inline constexpr const char* iid = "49511172-cc67-4bca-9923-137112f4c4cc";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2ExecuteScriptCompletedHandler

// base IUnknown
namespace ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler {
inline constexpr const char* iid = "b99369f3-9b11-47b5-bc6f-8e7895fcea17";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler

// base IUnknown
namespace ICoreWebView2WindowCloseRequestedEventHandler {
inline constexpr const char* iid = "5c19e9e0-092f-486b-affa-ca8231913039";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2WindowCloseRequestedEventHandler

// base IUnknown
namespace ICoreWebView2DocumentTitleChangedEventHandler {
inline constexpr const char* iid = "f5f2b923-953e-4042-9f95-f3a118e1afd4";
enum Slot : int {
  Invoke = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2DocumentTitleChangedEventHandler

// base IUnknown
namespace ICoreWebView2Deferral {
inline constexpr const char* iid = "c10e7f7b-b585-46f0-a623-8befbf3e4ee0";
enum Slot : int {
  // Same slot and count as a handler's Invoke, but here the runtime supplies the object and the
  // host makes the call.
  Complete = 3,
  slot_count = 4,
};
}  // namespace ICoreWebView2Deferral

}  // namespace fact
