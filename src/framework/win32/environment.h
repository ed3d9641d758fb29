// The WebView2 environment of the process: the runtime found and loaded, the
// options with the page scheme, and the environment the runtime created.
// Main (UI) thread only; COM must be initialised there as single-threaded.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "framework/win32/com.h"
#include "framework/win32/runtime_loader.h"
#include "framework/win32/webview2.h"
#include "lib/result.h"

namespace murmel::win32 {

struct EnvironmentSetup {
  std::wstring scheme;              // "murmel"
  std::wstring origin;              // "murmel://localhost"
  std::wstring user_data_fallback;  // used unless WEBVIEW2_USER_DATA_FOLDER is set
  // How long the runtime may take to answer before start-up gives up.
  std::chrono::milliseconds answer_limit{std::chrono::seconds(60)};
};

struct WebViewEnvironment {
  std::shared_ptr<RuntimeLibrary> library;
  ComRef<webview2::ICoreWebView2Environment> environment;
  std::string version;  // as the runtime reports it
};

// The version number at the start of a runtime's version text
// ("120.0.2210.91", also from "120.0.2210.91 beta").
std::string version_number(std::string_view reported);

// Finds and loads the runtime, asks it for the environment and waits for the
// answer while running this thread's messages. Fails with the text to show
// the user: no runtime, a runtime too old, or the runtime's failure.
Result<WebViewEnvironment> start_environment(const EnvironmentSetup& setup);

}  // namespace murmel::win32
