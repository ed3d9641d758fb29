/*
 * Opens a target through the shell, with COM set up around the call, and returns a failure as
 * text.
 */
#include "platform/windows/shell_open.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/folders.h"

namespace murmel::platform::win32 {

Status shell_open(const std::wstring& target) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.lpParameters = nullptr;
  info.nShow = SW_SHOWNORMAL;
  // The shell may hand the target to a COM handler for its type.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const bool started = ShellExecuteExW(&info);
  // Read before CoUninitialize, which may change the thread's last error.
  const DWORD error = started ? 0 : GetLastError();
  // S_FALSE (already initialised) succeeds too and needs its balancing call; a failed
  // initialisation must not get one.
  if (SUCCEEDED(com)) CoUninitialize();
  if (!started) return fail(os_error_text(static_cast<int>(error)));
  return {};
}

}  // namespace murmel::platform::win32
