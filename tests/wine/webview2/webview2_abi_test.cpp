// The host's own WebView2 declarations against the interface facts: every
// IID as text, the vtable slot of every declared method as g++ lays it out (a
// pointer to a virtual member is 1 + slot x 8 under the Itanium ABI that
// mingw-w64 follows), and, at compile time, the parameter types of every
// method that the host calls or that the runtime calls on the host's objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "framework/win32/webview2.h"
#include "fact_sheet.h"

namespace wv = murmel::webview2;

namespace {

// Renders a GUID in the form the fact sheet uses: lower-case hex, hyphens, no braces. The rows are
// compared as text, so a change of case or punctuation here would fail every IID at once.
std::string iid_text(const GUID& g) {
  // 32 hex digits, four hyphens and the terminator make 37.
  char text[37];
  // Fixed widths keep leading zeros: a Data1 of 0x1A prints as 0000001a. Data1 is an unsigned
  // long, hence the l in its format. Data1 to Data3 print as numbers, while Data4 is a byte array
  // and prints in memory order, its first two bytes forming the fourth group and the other six the
  // last.
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// Gets the vtable index from the bytes of the member pointer itself, so no object is needed and
// nothing is called. Navigate, third in ICoreWebView2 after IUnknown's three methods, has slot 5:
// its pointer holds 1 + 5 x 8 = 41, and (41 - 1) / 8 gives 5 again.
template <class Member>
long slot_of(Member member) {
  // An Itanium member pointer is two words, the function or vtable offset and then the adjustment
  // of this. Under an ABI with another layout the copy below would read the wrong bytes, so the
  // build stops here instead.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw[2];
  // Copying the bytes is the defined way to look inside a member pointer; the language has no cast
  // from one to an integer.
  std::memcpy(raw, &member, sizeof raw);
  // An odd first word marks a virtual method, where a non-virtual one has its code address. A
  // second word other than 0 means that this must be moved to a further base, whose vtable is not
  // the one a COM caller indexes. The -1 is no vtable index, so it stands out in the failure
  // message.
  if (raw[0] % 2 != 1 || raw[1] != 0) return -1;  // not a virtual member of the primary vtable
  // Dividing by the pointer size rather than by 8 keeps the result right in a 32-bit build too:
  // slot 3 is then stored as 1 + 3 x 4 = 13, and 12 / 4 gives 3.
  return long((raw[0] - 1) / std::ptrdiff_t(sizeof(void*)));
}

// Pairs what the compiler laid out with what the fact sheet says, so that one loop can compare all
// methods and name the one that differs.
struct SlotRow {
  const char* method;
  // Worked out by slot_of from the host's header, or -1 if the method is not virtual in the
  // primary vtable.
  long declared;
  // Counted from the start of the vtable, so IUnknown's three methods are included.
  long fact;
};

// One name serves three times, as the printed label, the host's declaration and the fact, so a row
// cannot compare two different methods. SLOT(ICoreWebView2, Navigate) gets the label
// "ICoreWebView2::Navigate". A method missing from either header fails the build, and so does an
// overloaded one, whose address would be ambiguous.
#define SLOT(I, m) SlotRow{#I "::" #m, slot_of(&wv::I::m), fact::I::m}

// The counterpart of SlotRow for interface identifiers, compared as text so that a failure prints
// both in readable form.
struct IidRow {
  const char* name;
  // A string that owns its text, because iid_text returns a temporary. It also makes EXPECT_EQ
  // compare characters; with a bare pointer on both sides it would compare addresses.
  std::string declared;
  const char* fact;
};

// Reads the static iid member of the interface in both namespaces, so an interface that lacks one
// in either header does not compile.
#define IID_ROW(I) IidRow{#I, iid_text(wv::I::iid), fact::I::iid}

// Left without a definition on purpose: a method whose type does not fit the specialisation below
// has no type member to read, and the build stops at its PARAMS row.
template <class Member>
struct params_of;
// Takes a method's type apart into its parameter list. The pattern also fixes the rest of the
// signature: the method must return HRESULT and must not be const, and where the calling
// convention is part of the type, as in 32-bit builds, it must be STDMETHODCALLTYPE.
template <class Interface, class... Params>
struct params_of<HRESULT (STDMETHODCALLTYPE Interface::*)(Params...)> {
  using type = std::tuple<Params...>;
};

// One row per method: the parameter types of the interface definition
// (webview2-facts.md, section 6), top-level const dropped as the language
// drops it from a function's type. A wrong type fails the build.
#define PARAMS(I, m, ...)                                                                          \
  static_assert(std::is_same_v<params_of<decltype(&I::m)>::type, std::tuple<__VA_ARGS__>>, #I "::" #m \
                " does not take the parameter types of the interface definition")

namespace called {
using namespace wv;
// The slot table cannot see a wrong parameter type, since a method keeps its slot whatever it
// takes; these rows cover that half. This one demands exactly std::tuple<HWND,
// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>. The interface itself, passed as
// this, is not in the list.
PARAMS(ICoreWebView2Environment, CreateCoreWebView2Controller, HWND,
       ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*);
// Types are compared, not parameter names, so the order of the two neighbouring LPCWSTR must be
// kept by hand.
PARAMS(ICoreWebView2Environment, CreateWebResourceResponse, IStream*, int, LPCWSTR, LPCWSTR,
       ICoreWebView2WebResourceResponse**);
// An LPWSTR* is an out parameter: the runtime allocates the string and the caller frees it with
// CoTaskMemFree.
PARAMS(ICoreWebView2Environment, get_BrowserVersionString, LPWSTR*);
// BOOL is a four-byte int. A C++ bool is a type of its own and would fail the row.
PARAMS(ICoreWebView2Controller, put_IsVisible, BOOL);
// By value. 64-bit Windows passes a struct of this size as an address, so a RECT* might even seem
// to work there, but the row tells the two apart.
PARAMS(ICoreWebView2Controller, put_Bounds, RECT);
// The enumeration must be named as such: an integer of the same width is a different type to
// is_same_v.
PARAMS(ICoreWebView2Controller, MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON);
// With no types after the name the expected list is the empty std::tuple<>, which holds only for a
// method without parameters.
PARAMS(ICoreWebView2Controller, NotifyParentWindowPositionChanged);
PARAMS(ICoreWebView2Controller, Close);
PARAMS(ICoreWebView2Controller, get_CoreWebView2, ICoreWebView2**);
// Also a struct by value, but one small enough for 64-bit Windows to pass in a register. Declared
// as a pointer, its address would be taken for the colour.
PARAMS(ICoreWebView2Controller2, put_DefaultBackgroundColor, COREWEBVIEW2_COLOR);
PARAMS(ICoreWebView2, get_Settings, ICoreWebView2Settings**);
PARAMS(ICoreWebView2, get_Source, LPWSTR*);
PARAMS(ICoreWebView2, Navigate, LPCWSTR);
// The add_ methods share this shape: the host's handler goes in, and a token that names the
// registration comes back through the second pointer.
PARAMS(ICoreWebView2, add_NavigationStarting, ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken*);
PARAMS(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, LPCWSTR,
       ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*);
PARAMS(ICoreWebView2, PostWebMessageAsJson, LPCWSTR);
PARAMS(ICoreWebView2, add_WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler*, EventRegistrationToken*);
PARAMS(ICoreWebView2, add_NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler*, EventRegistrationToken*);
PARAMS(ICoreWebView2, add_WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler*,
       EventRegistrationToken*);
PARAMS(ICoreWebView2, AddWebResourceRequestedFilter, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT);
// Of the settings only the setters have type rows. The getters appear in the slot table alone,
// where they matter because each takes up a slot and moves the setters after it.
PARAMS(ICoreWebView2Settings, put_IsScriptEnabled, BOOL);
PARAMS(ICoreWebView2Settings, put_IsWebMessageEnabled, BOOL);
PARAMS(ICoreWebView2Settings, put_IsStatusBarEnabled, BOOL);
PARAMS(ICoreWebView2Settings, put_AreDevToolsEnabled, BOOL);
PARAMS(ICoreWebView2Settings, put_AreHostObjectsAllowed, BOOL);
PARAMS(ICoreWebView2Settings, put_IsZoomControlEnabled, BOOL);
PARAMS(ICoreWebView2WebMessageReceivedEventArgs, get_Source, LPWSTR*);
PARAMS(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, LPWSTR*);
PARAMS(ICoreWebView2WebResourceRequestedEventArgs, get_Request, ICoreWebView2WebResourceRequest**);
PARAMS(ICoreWebView2WebResourceRequestedEventArgs, put_Response, ICoreWebView2WebResourceResponse*);
PARAMS(ICoreWebView2WebResourceRequest, get_Uri, LPWSTR*);
PARAMS(ICoreWebView2NavigationStartingEventArgs, get_Uri, LPWSTR*);
// The runtime writes four bytes through a BOOL*, so a bool* here would let it write past a
// one-byte variable.
PARAMS(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, BOOL*);
PARAMS(ICoreWebView2NavigationStartingEventArgs, put_Cancel, BOOL);
PARAMS(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, LPWSTR*);
PARAMS(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, BOOL);

// The host's own objects, which the runtime calls.
PARAMS(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, HRESULT, ICoreWebView2Environment*);
// Completion handlers get the outcome first and the created object second. The runtime makes these
// calls through the host's vtable, so a mismatch would make the host misread its arguments with no
// compiler to notice.
PARAMS(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, HRESULT, ICoreWebView2Controller*);
// Event handlers differ from completion handlers: the web view that raised the event comes first,
// its arguments second, and there is no HRESULT among them.
PARAMS(ICoreWebView2WebMessageReceivedEventHandler, Invoke, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*);
PARAMS(ICoreWebView2WebResourceRequestedEventHandler, Invoke, ICoreWebView2*,
       ICoreWebView2WebResourceRequestedEventArgs*);
PARAMS(ICoreWebView2NavigationStartingEventHandler, Invoke, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*);
PARAMS(ICoreWebView2NewWindowRequestedEventHandler, Invoke, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*);
// A completion handler again, but its result is a string, not an interface.
PARAMS(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, HRESULT, LPCWSTR);
// Here the roles turn round: the runtime calls the getter and the host's object fills in the
// string, which therefore has to come from CoTaskMemAlloc for the runtime to free.
PARAMS(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, LPWSTR*);
PARAMS(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments, LPCWSTR);
PARAMS(ICoreWebView2EnvironmentOptions, get_Language, LPWSTR*);
PARAMS(ICoreWebView2EnvironmentOptions, put_Language, LPCWSTR);
PARAMS(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, LPWSTR*);
PARAMS(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion, LPCWSTR);
PARAMS(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount, BOOL*);
PARAMS(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, BOOL);
// Three levels of pointer: an interface pointer, an array of them, and the out parameter that
// receives the array. The count comes back separately through the UINT32*.
PARAMS(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations, UINT32*,
       ICoreWebView2CustomSchemeRegistration***);
// One level less than the getter, since the array is passed in and not handed back; the count is
// by value for the same reason.
PARAMS(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations, UINT32, ICoreWebView2CustomSchemeRegistration**);
PARAMS(ICoreWebView2CustomSchemeRegistration, get_SchemeName, LPWSTR*);
PARAMS(ICoreWebView2CustomSchemeRegistration, get_TreatAsSecure, BOOL*);
PARAMS(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure, BOOL);
// The same shape for strings: an array of LPWSTR through an out parameter. The setter below takes
// LPCWSTR*, and because const behind a pointer is part of the type, the two cannot be exchanged.
PARAMS(ICoreWebView2CustomSchemeRegistration, GetAllowedOrigins, UINT32*, LPWSTR**);
PARAMS(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins, UINT32, LPCWSTR*);
PARAMS(ICoreWebView2CustomSchemeRegistration, get_HasAuthorityComponent, BOOL*);
PARAMS(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent, BOOL);
}  // namespace called

}  // namespace

// An IID is what QueryInterface goes by. One wrong digit would leave the declarations compiling
// and every slot right, and yet the interface would be refused at run time. The handlers and
// option objects are listed too, because there the host is the one that has to recognise the IID.
TEST(WebView2Declarations, EveryIidIsTheFactSheets) {
  const IidRow rows[] = {
      IID_ROW(ICoreWebView2Environment),
      IID_ROW(ICoreWebView2Controller),
      IID_ROW(ICoreWebView2Controller2),
      IID_ROW(ICoreWebView2),
      IID_ROW(ICoreWebView2Settings),
      IID_ROW(ICoreWebView2WebMessageReceivedEventArgs),
      IID_ROW(ICoreWebView2WebResourceRequestedEventArgs),
      IID_ROW(ICoreWebView2WebResourceRequest),
      IID_ROW(ICoreWebView2WebResourceResponse),
      IID_ROW(ICoreWebView2NavigationStartingEventArgs),
      IID_ROW(ICoreWebView2NewWindowRequestedEventArgs),
      IID_ROW(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
      IID_ROW(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler),
      IID_ROW(ICoreWebView2WebMessageReceivedEventHandler),
      IID_ROW(ICoreWebView2WebResourceRequestedEventHandler),
      IID_ROW(ICoreWebView2NavigationStartingEventHandler),
      IID_ROW(ICoreWebView2NewWindowRequestedEventHandler),
      IID_ROW(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler),
      IID_ROW(ICoreWebView2EnvironmentOptions),
      IID_ROW(ICoreWebView2EnvironmentOptions4),
      IID_ROW(ICoreWebView2CustomSchemeRegistration),
  };
  // EXPECT rather than ASSERT, so that one run reports every wrong IID and not only the first.
  for (const auto& row : rows) EXPECT_EQ(row.declared, row.fact) << row.name;
}

// A COM call goes by index, not by name, so a declaration left out or swapped sends later calls to
// the wrong method. Without NavigateToString, for example, add_NavigationStarting would move from
// slot 7 to 6 and a call to it would land in NavigateToString. That is why methods without a type
// row, such as get_ZoomFactor, are listed as well.
TEST(WebView2Declarations, EveryMethodSitsInItsSlot) {
  const SlotRow rows[] = {
      SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller),
      SLOT(ICoreWebView2Environment, CreateWebResourceResponse),
      SLOT(ICoreWebView2Environment, get_BrowserVersionString),

      SLOT(ICoreWebView2Controller, get_IsVisible),
      SLOT(ICoreWebView2Controller, put_IsVisible),
      SLOT(ICoreWebView2Controller, get_Bounds),
      SLOT(ICoreWebView2Controller, put_Bounds),
      SLOT(ICoreWebView2Controller, get_ZoomFactor),
      SLOT(ICoreWebView2Controller, put_ZoomFactor),
      SLOT(ICoreWebView2Controller, add_ZoomFactorChanged),
      SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged),
      SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor),
      SLOT(ICoreWebView2Controller, MoveFocus),
      SLOT(ICoreWebView2Controller, add_MoveFocusRequested),
      SLOT(ICoreWebView2Controller, remove_MoveFocusRequested),
      SLOT(ICoreWebView2Controller, add_GotFocus),
      SLOT(ICoreWebView2Controller, remove_GotFocus),
      SLOT(ICoreWebView2Controller, add_LostFocus),
      SLOT(ICoreWebView2Controller, remove_LostFocus),
      SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed),
      SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed),
      SLOT(ICoreWebView2Controller, get_ParentWindow),
      SLOT(ICoreWebView2Controller, put_ParentWindow),
      SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged),
      SLOT(ICoreWebView2Controller, Close),
      SLOT(ICoreWebView2Controller, get_CoreWebView2),
      SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor),
      SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor),

      SLOT(ICoreWebView2, get_Settings),
      SLOT(ICoreWebView2, get_Source),
      SLOT(ICoreWebView2, Navigate),
      SLOT(ICoreWebView2, NavigateToString),
      SLOT(ICoreWebView2, add_NavigationStarting),
      SLOT(ICoreWebView2, remove_NavigationStarting),
      SLOT(ICoreWebView2, add_ContentLoading),
      SLOT(ICoreWebView2, remove_ContentLoading),
      SLOT(ICoreWebView2, add_SourceChanged),
      SLOT(ICoreWebView2, remove_SourceChanged),
      SLOT(ICoreWebView2, add_HistoryChanged),
      SLOT(ICoreWebView2, remove_HistoryChanged),
      SLOT(ICoreWebView2, add_NavigationCompleted),
      SLOT(ICoreWebView2, remove_NavigationCompleted),
      SLOT(ICoreWebView2, add_FrameNavigationStarting),
      SLOT(ICoreWebView2, remove_FrameNavigationStarting),
      SLOT(ICoreWebView2, add_FrameNavigationCompleted),
      SLOT(ICoreWebView2, remove_FrameNavigationCompleted),
      SLOT(ICoreWebView2, add_ScriptDialogOpening),
      SLOT(ICoreWebView2, remove_ScriptDialogOpening),
      SLOT(ICoreWebView2, add_PermissionRequested),
      SLOT(ICoreWebView2, remove_PermissionRequested),
      SLOT(ICoreWebView2, add_ProcessFailed),
      SLOT(ICoreWebView2, remove_ProcessFailed),
      SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
      SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated),
      SLOT(ICoreWebView2, ExecuteScript),
      SLOT(ICoreWebView2, CapturePreview),
      SLOT(ICoreWebView2, Reload),
      SLOT(ICoreWebView2, PostWebMessageAsJson),
      SLOT(ICoreWebView2, PostWebMessageAsString),
      SLOT(ICoreWebView2, add_WebMessageReceived),
      SLOT(ICoreWebView2, remove_WebMessageReceived),
      SLOT(ICoreWebView2, CallDevToolsProtocolMethod),
      SLOT(ICoreWebView2, get_BrowserProcessId),
      SLOT(ICoreWebView2, get_CanGoBack),
      SLOT(ICoreWebView2, get_CanGoForward),
      SLOT(ICoreWebView2, GoBack),
      SLOT(ICoreWebView2, GoForward),
      SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver),
      SLOT(ICoreWebView2, Stop),
      SLOT(ICoreWebView2, add_NewWindowRequested),
      SLOT(ICoreWebView2, remove_NewWindowRequested),
      SLOT(ICoreWebView2, add_DocumentTitleChanged),
      SLOT(ICoreWebView2, remove_DocumentTitleChanged),
      SLOT(ICoreWebView2, get_DocumentTitle),
      SLOT(ICoreWebView2, AddHostObjectToScript),
      SLOT(ICoreWebView2, RemoveHostObjectFromScript),
      SLOT(ICoreWebView2, OpenDevToolsWindow),
      SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged),
      SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged),
      SLOT(ICoreWebView2, get_ContainsFullScreenElement),
      SLOT(ICoreWebView2, add_WebResourceRequested),
      SLOT(ICoreWebView2, remove_WebResourceRequested),
      SLOT(ICoreWebView2, AddWebResourceRequestedFilter),

      SLOT(ICoreWebView2Settings, get_IsScriptEnabled),
      SLOT(ICoreWebView2Settings, put_IsScriptEnabled),
      SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled),
      SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled),
      SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled),
      SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled),
      SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled),
      SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled),
      SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled),
      SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled),
      SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled),
      SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled),
      SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed),
      SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed),
      SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled),
      SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled),

      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
      SLOT(ICoreWebView2WebResourceRequest, get_Uri),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel),
      SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled),

      SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke),
      SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke),
      SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke),
      SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke),
      SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke),
      SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke),
      SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke),

      SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments),
      SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments),
      SLOT(ICoreWebView2EnvironmentOptions, get_Language),
      SLOT(ICoreWebView2EnvironmentOptions, put_Language),
      SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion),
      SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion),
      SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount),
      SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount),
      SLOT(ICoreWebView2EnvironmentOptions4, GetCustomSchemeRegistrations),
      SLOT(ICoreWebView2EnvironmentOptions4, SetCustomSchemeRegistrations),
      SLOT(ICoreWebView2CustomSchemeRegistration, get_SchemeName),
      SLOT(ICoreWebView2CustomSchemeRegistration, get_TreatAsSecure),
      SLOT(ICoreWebView2CustomSchemeRegistration, put_TreatAsSecure),
      SLOT(ICoreWebView2CustomSchemeRegistration, GetAllowedOrigins),
      SLOT(ICoreWebView2CustomSchemeRegistration, SetAllowedOrigins),
      SLOT(ICoreWebView2CustomSchemeRegistration, get_HasAuthorityComponent),
      SLOT(ICoreWebView2CustomSchemeRegistration, put_HasAuthorityComponent),
  };
  // A declaration missing from the header's order shifts all that follow it in the same interface,
  // so a run of failures usually has one cause, just before the first failing row.
  for (const auto& row : rows) EXPECT_EQ(row.declared, row.fact) << row.method;
}
