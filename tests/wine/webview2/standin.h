// Installing copies of the stand-in runtime the way runtimes are found, and
// reaching its test controls once the host has loaded it.
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "standin_control.h"

namespace standin {

namespace fs = std::filesystem;

// A host that calls a wrong slot may crash; end the test program at once
// with the fault instead of waiting in Wine's debugger until the timeout.
inline LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "crash: exception 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
inline const bool crash_reporter = (SetUnhandledExceptionFilter(report_crash), true);

// Runs this thread's messages until `done` (false after 10 s).
inline bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  }
  return true;
}

// The stand-in DLL as built (a Unix path; Wine's drive Z: is the root).
inline fs::path built_dll() {
  std::wstring path = L"Z:";
  for (const char* p = WEBVIEW2_STANDIN_DLL; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(*p);
  return path;
}

// A fresh folder under the user's temporary folder, removed on destruction.
class Scratch {
 public:
  explicit Scratch(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = fs::path(temp) / (name + L"-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(root_);
  }
  // A runtime DLL stays loaded (and its file in place) for the process's life.
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// <root>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll, as a runtime
// installs itself; returns the install folder (<root>\<version>).
inline fs::path install(const fs::path& root, const std::string& version, bool with_dll = true) {
  const fs::path folder = root / version;
  fs::create_directories(folder / "EBWebView" / "x64");
  if (with_dll)
    fs::copy_file(built_dll(), folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                  fs::copy_options::overwrite_existing);
  return folder;
}

inline fs::path dll_of(const fs::path& install_folder) {
  return install_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

// The controls of the stand-in loaded from `dll` (null functions when it is not loaded).
class Controls {
 public:
  explicit Controls(const fs::path& dll) : module_(GetModuleHandleW(dll.c_str())) {}
  bool loaded() const { return module_ != nullptr; }

  std::string log() const {
    auto fn = get<StandinLogFn>("StandinLog");
    std::string text(std::size_t(fn(nullptr, 0)) + 1, '\0');
    text.resize(std::size_t(fn(text.data(), int(text.size()))));
    return text;
  }
  int view_of(HWND parent) const { return get<StandinViewOfFn>("StandinViewOf")(parent); }
  HRESULT web_message(int view, const std::wstring& source, const std::wstring& json) const {
    return get<StandinWebMessageFn>("StandinWebMessage")(view, source.c_str(), json.c_str());
  }
  int request(int view, const std::wstring& uri, StandinReply& reply) const {
    reply = StandinReply{};
    return get<StandinRequestFn>("StandinRequest")(view, uri.c_str(), &reply);
  }
  int navigate(int view, const std::wstring& uri, bool user) const {
    return get<StandinNavigateFn>("StandinNavigate")(view, uri.c_str(), user ? TRUE : FALSE);
  }
  int new_window(int view, const std::wstring& uri) const {
    return get<StandinNewWindowFn>("StandinNewWindow")(view, uri.c_str());
  }
  std::vector<std::wstring> take_posted(int view) const {
    return lines(text_of<StandinTakePostedFn>("StandinTakePosted", view, /*counts=*/true));
  }
  std::wstring source(int view) const { return text_of<StandinSourceFn>("StandinSource", view, false); }
  std::wstring scripts(int view) const { return text_of<StandinScriptsFn>("StandinScripts", view, false); }

 private:
  template <class F>
  F get(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  // `counts`: the function answers a count, not the text's length.
  template <class F>
  std::wstring text_of(const char* name, int view, bool counts) const {
    std::wstring text(1 << 20, L'\0');
    const int n = get<F>(name)(view, text.data(), int(text.size()));
    text.resize(counts ? (n > 0 ? wcslen(text.c_str()) : 0) : std::size_t(n < 0 ? 0 : n));
    return text;
  }
  static std::vector<std::wstring> lines(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find(L'\n', start);
      out.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
    return out;
  }
  HMODULE module_;
};

}  // namespace standin
