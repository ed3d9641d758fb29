// Finding and starting the WebView2 runtime without the SDK's loader DLL:
// the browser-folder override, then the installed runtimes in the registry;
// the runtime's own DLL is loaded and its documented entry point called.
#pragma once
#include <windows.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/win32/webview2.h"
#include "lib/result.h"

namespace murmel::win32 {

// Custom schemes need at least this runtime.
inline constexpr const char* MIN_RUNTIME_VERSION = "110.0.1587.40";
inline constexpr const char* RUNTIME_DOWNLOAD_PAGE = "https://developer.microsoft.com/microsoft-edge/webview2/";

// "a.b.c.d", four decimal numbers; nothing for any other text.
using RuntimeVersion = std::array<unsigned, 4>;
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text);
// True when `text` is a version at least MIN_RUNTIME_VERSION.
bool runtime_version_usable(std::string_view text);

// The texts of the two failures a user must act on.
std::string no_runtime_text();
std::string old_runtime_text(const std::string& version);

enum class RuntimeKind { Evergreen = 0, FixedVersion = 1 };

struct RuntimeLocation {
  std::filesystem::path dll;  // ...\EBWebView\x64\EmbeddedBrowserWebView.dll
  std::string version;        // from the install folder's name; empty for a fixed-version folder
  RuntimeKind kind = RuntimeKind::Evergreen;
};

// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when set (a fixed-version runtime),
// else the EdgeUpdate ClientState keys (32-bit registry view): for each
// channel, stable first, the machine's key and then the user's. Installed
// runtimes older than MIN_RUNTIME_VERSION are passed over.
Result<RuntimeLocation> find_runtime();

// WEBVIEW2_USER_DATA_FOLDER when set, else `fallback`.
std::wstring user_data_folder(const std::wstring& fallback);

// The loaded runtime DLL; stays loaded while this lives (the runtime's
// objects live in it).
class RuntimeLibrary {
 public:
  static Result<RuntimeLibrary> load(const RuntimeLocation& where);
  RuntimeLibrary(RuntimeLibrary&& other) noexcept;
  RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
  RuntimeLibrary(const RuntimeLibrary&) = delete;
  RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
  ~RuntimeLibrary();

  // Starts creating the environment; `handler` gets it later on this thread,
  // whose message loop must run (COM single-threaded apartment).
  Status create_environment(const std::wstring& user_data_folder, IUnknown* options,
                            webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;

 private:
  RuntimeLibrary(HMODULE module, webview2::CreateWebViewEnvironmentWithOptionsInternalFn entry, RuntimeKind kind)
      : module_(module), entry_(entry), kind_(kind) {}
  HMODULE module_ = nullptr;
  webview2::CreateWebViewEnvironmentWithOptionsInternalFn entry_ = nullptr;
  RuntimeKind kind_ = RuntimeKind::Evergreen;
};

}  // namespace murmel::win32
