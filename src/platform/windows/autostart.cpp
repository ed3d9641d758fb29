// Start at login through the user's Run key.
#include "platform/autostart.h"

#include <windows.h>

#include "platform/folders.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform {
namespace {

constexpr const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One argument as CommandLineToArgvW and the C runtime read it back: quoted
// when it is empty or holds a space, tab or quote; backslashes doubled only
// before a quote.
std::wstring quoted_argument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

Status enable_autostart(const AutostartEntry& entry) {
  std::wstring command = quoted_argument(entry.program.wstring());
  for (const auto& a : entry.args) command += L" " + quoted_argument(win32::widen(a));
  const LSTATUS set = RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, win32::widen(entry.app_name).c_str(), REG_SZ,
                                      command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (set != ERROR_SUCCESS) return fail(os_error_text(static_cast<int>(set)));
  return {};
}

Status disable_autostart(const AutostartEntry& entry) {
  const LSTATUS removed = RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, win32::widen(entry.app_name).c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) return fail(os_error_text(static_cast<int>(removed)));
  return {};
}

bool autostart_enabled(const AutostartEntry& entry) {
  return RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, win32::widen(entry.app_name).c_str(), RRF_RT_REG_SZ, nullptr,
                      nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace murmel::platform
