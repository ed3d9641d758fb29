// The calling user's identity and owner-only security descriptors, for the
// file layer's private files and the single-instance names.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "lib/result.h"

namespace murmel::platform::win32 {

// The calling user's SID as text ("S-1-5-21-..."); looked up once.
Result<std::wstring> user_sid_text();
// The SID of the user another process runs as, as text.
Result<std::wstring> process_user_sid_text(HANDLE process);

// Security attributes whose descriptor grants the calling user alone full
// access and takes nothing from the parent folder. A folder's entry is
// inherited by what is created in it.
class OwnerOnlySecurity {
 public:
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_.get(); }

 private:
  friend Result<OwnerOnlySecurity> owner_only_security(bool folder);
  std::unique_ptr<void, decltype(&LocalFree)> descriptor_{nullptr, &LocalFree};
  SECURITY_ATTRIBUTES attributes_{};
};
Result<OwnerOnlySecurity> owner_only_security(bool folder);

}  // namespace murmel::platform::win32
