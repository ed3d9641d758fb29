/*
 * Brings up the WebView2 environment in one blocking call: locate and load the runtime, start the
 * asynchronous creation, run the thread's messages until the completion handler has stored its
 * answer, then check the version. The handler and the waiting function share one `Answer`, whose
 * `done` flag ends the wait. A step that fails returns at once with a text for the user.
 */
#include "framework/win32/environment.h"

#include "framework/win32/environment_options.h"

namespace murmel::win32 {

namespace {

using webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using webview2::ICoreWebView2Environment;

// Runs this thread's messages until `done` or the limit; false on the limit
// or on WM_QUIT (which is put back for the caller's loop).
bool pump_until(const bool& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done) {
    // Recomputed on each pass, so waking up for a message does not restart the full limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // MWMO_INPUTAVAILABLE also wakes for messages that were already seen but left in the queue;
    // without it the wait could sleep on them.
    if (MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_TIMEOUT)
      continue;
    MSG msg;
    // `done` is tested again before each message, because a dispatched one can run the handler
    // that sets it; later messages stay for the caller's loop.
    while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(int(msg.wParam));
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace

std::string version_number(std::string_view reported) {
  // Without a blank `end` is npos and the whole text is kept; for "120.0.2210.91 beta" it is 13,
  // which keeps the first 13 characters.
  const auto end = reported.find_first_of(" \t");
  return std::string(reported.substr(0, end));
}

Result<WebViewEnvironment> start_environment(const EnvironmentSetup& setup) {
  auto where = find_runtime();
  if (!where) return fail(where.error());
  auto loaded = RuntimeLibrary::load(*where);
  if (!loaded) return fail(loaded.error());
  WebViewEnvironment out;
  out.library = std::make_shared<RuntimeLibrary>(std::move(*loaded));

  struct Answer {
    bool done = false;
    HRESULT hr = E_PENDING;
    ComRef<ICoreWebView2Environment> environment;
  };
  // Shared, not on the stack: the handler holds its own reference, so the answer outlives this
  // function if the wait gives up first.
  auto answer = std::make_shared<Answer>();
  auto handler = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [answer](HRESULT hr, ICoreWebView2Environment* environment) -> HRESULT {
        if (answer->done) return S_OK;
        answer->done = true;
        answer->hr = hr;
        // Through QueryInterface, so a runtime that does not speak this
        // interface is refused here and not at the first call.
        if (SUCCEEDED(hr) && environment)
          environment->QueryInterface(ICoreWebView2Environment::iid,
                                      reinterpret_cast<void**>(answer->environment.put()));
        return S_OK;
      });
  auto options = make_environment_options(setup.scheme, setup.origin, widen(MIN_RUNTIME_VERSION));
  if (auto started = out.library->create_environment(user_data_folder(setup.user_data_fallback), options.get(),
                                                      handler.get());
      !started)
    return fail(started.error());
  if (!pump_until(answer->done, setup.answer_limit))
    return fail("The WebView2 Runtime " + narrow(where->dll.native()) + " did not create an environment within " +
                std::to_string(setup.answer_limit.count() / 1000) + " s");
  if (FAILED(answer->hr)) return fail("The WebView2 environment could not be created: " + hresult_text(answer->hr));
  // Creation can report success and still leave this empty, when the handler's QueryInterface was
  // refused.
  if (!answer->environment)
    return fail("The WebView2 Runtime " + narrow(where->dll.native()) +
                " gave no environment this program can use (" + hresult_text(E_NOINTERFACE) + ")");
  out.environment = std::move(answer->environment);

  CoTaskText reported;
  if (HRESULT hr = out.environment->get_BrowserVersionString(reported.put()); FAILED(hr))
    return fail("The WebView2 Runtime did not give its version: " + hresult_text(hr));
  out.version = version_number(reported.utf8());
  if (!runtime_version_usable(out.version)) return fail(old_runtime_text(out.version));
  return out;
}

}  // namespace murmel::win32
