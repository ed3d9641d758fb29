/*
 * Locates an installed or explicitly named WebView2 runtime, loads its DLL and calls the DLL's
 * entry point to start an environment. find_runtime turns an environment variable or a registry
 * value into a RuntimeLocation, RuntimeLibrary::load turns that into an owned module with its
 * entry point, and create_environment makes the call. The runtime kind found in the first step is
 * carried through to the last, where it becomes an argument of the entry point. Failures come back
 * as texts, two of which tell the user where to get a runtime.
 */
#include "framework/win32/runtime_loader.h"

#include <charconv>
#include <utility>
#include <vector>

#include "framework/win32/com.h"

namespace murmel::win32 {

namespace {

constexpr const wchar_t* CLIENT_STATE_KEY = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
// Stable, beta, dev, canary: the preferred channel first.
constexpr const wchar_t* CHANNELS[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr const wchar_t* RUNTIME_DLL = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr const char* ENTRY_POINT = "CreateWebViewEnvironmentWithOptionsInternal";

std::optional<std::wstring> environment_value(const wchar_t* name) {
  // With no buffer the call answers the size including the terminator, with one it answers the
  // length without it. For a value of 5 characters n is 6 and written is 5, so the resize drops
  // the terminator. A variable that is set but empty counts as unset.
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(written);
  if (value.empty()) return std::nullopt;
  return value;
}

// The EBWebView value of one channel key: the runtime's install folder,
// named by its version.
std::optional<std::wstring> install_folder(HKEY root, const wchar_t* channel) {
  const std::wstring subkey = std::wstring(CLIENT_STATE_KEY) + channel;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  std::optional<std::wstring> out;
  if (RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
      bytes > 0) {
    // The registry does not promise a terminated string, so the buffer has one element to spare.
    // Ten characters stored with their terminator are 22 bytes: 12 elements are allocated, 11 are
    // kept after the read, and the loop below strips the terminator. It strips trailing
    // backslashes too, because find_runtime takes the version from the last path component, which
    // would be empty after a separator.
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"EBWebView", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
        ERROR_SUCCESS) {
      value.resize(bytes / sizeof(wchar_t));
      while (!value.empty() && (value.back() == L'\0' || value.back() == L'\\')) value.pop_back();
      if (!value.empty()) out = std::move(value);
    }
  }
  RegCloseKey(key);
  return out;
}

std::string describe(const std::filesystem::path& path) { return narrow(path.native()); }

}  // namespace

// Reads a number per round, with a dot required before all but the first. "110.0.1587.40" gives
// {110, 0, 1587, 40}; "1.2.3" fails in the last round for want of a dot, "1.2.3.4.5" fails because
// text is left over, and a number too large for unsigned fails through ec.
std::optional<RuntimeVersion> parse_runtime_version(std::string_view text) {
  RuntimeVersion out{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    auto [next, ec] = std::from_chars(p, end, out[i]);
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return out;
}

bool runtime_version_usable(std::string_view text) {
  const auto version = parse_runtime_version(text);
  return version && *version >= *parse_runtime_version(MIN_RUNTIME_VERSION);
}

std::string no_runtime_text() {
  return std::string("The WebView2 Runtime is not installed. Install it from ") + RUNTIME_DOWNLOAD_PAGE +
         " and start the program again.";
}

std::string old_runtime_text(const std::string& version) {
  return "The WebView2 Runtime " + version + " is too old: version " + MIN_RUNTIME_VERSION +
         " or later is needed. Update it from " + RUNTIME_DOWNLOAD_PAGE + " and start the program again.";
}

Result<RuntimeLocation> find_runtime() {
  // The override is final: a folder without the DLL is an error, not a reason to try the registry.
  // Its version is left empty and is not compared with the minimum.
  if (auto folder = environment_value(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER")) {
    RuntimeLocation fixed{std::filesystem::path(*folder) / RUNTIME_DLL, "", RuntimeKind::FixedVersion};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fixed.dll, ec))
      return fail("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names " + narrow(*folder) + ", which holds no WebView2 Runtime (" +
                  describe(fixed.dll) + " is missing)");
    return fixed;
  }
  std::string too_old;  // the newest of the runtimes passed over
  for (const wchar_t* channel : CHANNELS) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      auto folder = install_folder(root, channel);
      if (!folder) continue;
      RuntimeLocation found{std::filesystem::path(*folder) / RUNTIME_DLL,
                            narrow(std::filesystem::path(*folder).filename().native()), RuntimeKind::Evergreen};
      std::error_code ec;
      if (!std::filesystem::is_regular_file(found.dll, ec)) continue;  // left behind by an uninstall
      if (runtime_version_usable(found.version)) return found;
      const auto version = parse_runtime_version(found.version);
      if (too_old.empty() || (version && version > parse_runtime_version(too_old))) too_old = found.version;
    }
  }
  if (!too_old.empty()) return fail(old_runtime_text(too_old));
  return fail(no_runtime_text());
}

std::wstring user_data_folder(const std::wstring& fallback) {
  return environment_value(L"WEBVIEW2_USER_DATA_FOLDER").value_or(fallback);
}

Result<RuntimeLibrary> RuntimeLibrary::load(const RuntimeLocation& where) {
  // The runtime's own folder is searched for the DLLs it needs.
  HMODULE module = LoadLibraryExW(where.dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module)
    return fail("The WebView2 Runtime " + describe(where.dll) + " could not be loaded: " +
                hresult_text(HRESULT_FROM_WIN32(GetLastError())));
  // Through a plain function pointer type: FARPROC does not convert straight.
  auto symbol = reinterpret_cast<void (*)()>(GetProcAddress(module, ENTRY_POINT));
  if (!symbol) {
    // No RuntimeLibrary owns the module yet, so it has to be released by hand here.
    FreeLibrary(module);
    return fail("The WebView2 Runtime " + describe(where.dll) + " has no " + ENTRY_POINT);
  }
  return RuntimeLibrary(module, reinterpret_cast<webview2::CreateWebViewEnvironmentWithOptionsInternalFn>(symbol),
                        where.kind);
}

// The source is left with a null module, so its destructor frees nothing and the DLL is released
// once.
RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), entry_(other.entry_), kind_(other.kind_) {}

// The swap hands the module held so far to `other`, whose destructor frees it; it may therefore
// stay loaded a little longer than the assignment. The entry point always belongs to the module
// now held here.
RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
  std::swap(module_, other.module_);
  entry_ = other.entry_;
  kind_ = other.kind_;
  return *this;
}

RuntimeLibrary::~RuntimeLibrary() {
  if (module_) FreeLibrary(module_);
}

Status RuntimeLibrary::create_environment(
    const std::wstring& user_data_folder, IUnknown* options,
    webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // The kind is passed as its number, so the values of RuntimeKind are part of the call and must
  // not be renumbered. An empty folder is passed as null. A failure here means that creation did
  // not start; the later outcome goes to the handler.
  const HRESULT hr = entry_(true, static_cast<int>(kind_), user_data_folder.empty() ? nullptr : user_data_folder.c_str(),
                            options, handler);
  if (FAILED(hr)) return fail("The WebView2 environment could not be created: " + hresult_text(hr));
  return {};
}

}  // namespace murmel::win32
