// The stand-in WebView2 runtime's test controls: exports of the stand-in
// EmbeddedBrowserWebView.dll through which a test plays the browser's part
// (a page posts a message, requests a resource, navigates, opens a window)
// and reads what the host did. Shared by the stand-in and the tests.
//
// The stand-in answers as a runtime does: it reads the options object at
// environment creation, completes every creation later through the calling
// thread's message queue, and hands out strings from CoTaskMemAlloc.
// WEBVIEW2_STANDIN_MODE changes how environment creation goes:
//   "fail-now"   the entry point returns E_ACCESSDENIED
//   "fail-later" the completion handler gets E_ACCESSDENIED
//   "silent"     the completion handler is never called
// or how a view's creation goes (read at each call):
//   "controller-fail"   the controller's completion handler gets E_ACCESSDENIED
//   "script-fail-now"   AddScriptToExecuteOnDocumentCreated returns E_ACCESSDENIED
//   "script-fail-later" its completion handler gets E_FAIL
#pragma once
#include <windows.h>

struct StandinReply {
  int status;
  wchar_t reason[64];
  wchar_t headers[2048];
  BYTE* body;  // CoTaskMemAlloc'd; the test frees it
  ULONG body_size;
};

extern "C" {
// Every call the host made, one line each, '\n'-separated; the text's length.
typedef int (*StandinLogFn)(char* buffer, int capacity);
// The view last created for this host window, or -1.
typedef int (*StandinViewOfFn)(HWND parent);
// The page at `source` posts `json`; the host's handlers run before it returns.
typedef HRESULT (*StandinWebMessageFn)(int view, const wchar_t* source, const wchar_t* json);
// A request of the page for `uri`: 1 when a filter took it and the host answered.
typedef int (*StandinRequestFn)(int view, const wchar_t* uri, StandinReply* reply);
// The page navigates (1: the host cancelled it).
typedef int (*StandinNavigateFn)(int view, const wchar_t* uri, BOOL user_initiated);
// The page opens a window (1: the host handled it).
typedef int (*StandinNewWindowFn)(int view, const wchar_t* uri);
// The JSON texts the host posted to the view, '\n'-separated, then forgotten; their number.
typedef int (*StandinTakePostedFn)(int view, wchar_t* buffer, int capacity);
// The view's current address and its document-created scripts ('\n'-separated).
typedef int (*StandinSourceFn)(int view, wchar_t* buffer, int capacity);
typedef int (*StandinScriptsFn)(int view, wchar_t* buffer, int capacity);
}
