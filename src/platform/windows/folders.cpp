// Folders from the shell and the kernel: the roaming application-data folder
// (FOLDERID_RoamingAppData), the temporary folder (GetTempPath2W where the
// system has it, else GetTempPathW) and the program's own file.
#include "platform/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>

#include "platform/windows/win32_text.h"

namespace murmel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> roaming_app_data_dir() {
  PWSTR raw = nullptr;
  // Default flags, no access token: the calling user's folder.
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  if (FAILED(hr) || !raw) return std::nullopt;
  return fs::path(raw);
}

std::optional<fs::path> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

fs::path temp_dir() {
  using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time: systems before Windows 11 (and Wine 8) lack it.
  static const auto get_temp_path2 = reinterpret_cast<GetTempPathFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  const GetTempPathFn get = get_temp_path2 ? get_temp_path2 : &GetTempPathW;
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = get(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return fs::path(L"C:\\Windows\\Temp\\");
  return fs::path(std::wstring(buffer, n));
}

std::string os_error_text(int code) {
  return win32::system_message(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace murmel::platform
