// Downloaded installers on Windows: WinVerifyTrust with the Authenticode
// policy (WINTRUST_ACTION_GENERIC_VERIFY_V2), no user interface and no
// revocation look-up over the network, then ShellExecuteExW "open" with
// SEE_MASK_FLAG_NO_UI, not waited for (no process handle is asked for).
#include "platform/installer.h"

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <cstdio>

#include "lib/debug_path.h"
#include "platform/windows/shell_open.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform {
namespace {

const std::string REFUSED = "Installer refused: ";

// WinVerifyTrust answers HRESULTs such as TRUST_E_NOSIGNATURE, and plain
// Win32 codes for a file it cannot open.
std::string trust_error_text(LONG status) {
  const auto code = static_cast<DWORD>(status);
  std::string message = win32::system_message(code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  if (message.empty()) message = "the signature does not verify";
  return message + " (" + hex + ")";
}

}  // namespace

Status verify_installer(const std::filesystem::path& path) {
  const std::wstring file = path.wstring();
  WINTRUST_FILE_INFO file_info{};
  file_info.cbStruct = sizeof file_info;
  file_info.pcwszFilePath = file.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file_info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

  GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  if (status != ERROR_SUCCESS) return fail(REFUSED + debug_path(path) + ": " + trust_error_text(status));
  return {};
}

Status open_installer(const std::filesystem::path& path) { return win32::shell_open(path.wstring()); }

}  // namespace murmel::platform
