/*
 * Reads a user's SID from a process token as text and builds owner-only security attributes from
 * it. The caller's own SID is written into an SDDL string, which the system parses into a
 * descriptor that the returned object then owns.
 */
#include "platform/windows/security.h"

#include <sddl.h>

#include <vector>

#include "platform/folders.h"
#include "platform/windows/win32_handle.h"

namespace murmel::platform::win32 {

Result<std::wstring> process_user_sid_text(HANDLE process) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return fail(os_error_text(GetLastError()));
  Handle token(raw);
  DWORD size = 0;
  // Without a buffer this only reports the size needed. The SID read below points into that
  // buffer.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return fail(os_error_text(GetLastError()));
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return fail(os_error_text(GetLastError()));
  std::unique_ptr<wchar_t, decltype(&LocalFree)> owned(text, &LocalFree);
  return std::wstring(text);
}

Result<std::wstring> user_sid_text() {
  static const Result<std::wstring> sid = process_user_sid_text(GetCurrentProcess());
  return sid;
}

Result<OwnerOnlySecurity> owner_only_security(bool folder) {
  auto sid = user_sid_text();
  if (!sid) return fail(sid.error());
  // "P": protected, nothing inherited; "FA": all file access; "OICI": files
  // and folders made inside inherit the entry.
  const std::wstring sddl = std::wstring(L"D:P(A;") + (folder ? L"OICI" : L"") + L";FA;;;" + *sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return fail(os_error_text(GetLastError()));
  OwnerOnlySecurity security;
  // descriptor_ frees the block, while attributes_ only points to it. Moving the object leaves the
  // block where it is, so the pointer stays good.
  security.descriptor_.reset(descriptor);
  security.attributes_.nLength = sizeof security.attributes_;
  security.attributes_.lpSecurityDescriptor = descriptor;
  security.attributes_.bInheritHandle = FALSE;
  return security;
}

}  // namespace murmel::platform::win32
