// The shell's "open" operation, shared by the opener and the installer.
#pragma once
#include <string>

#include "lib/result.h"

namespace murmel::platform::win32 {

// ShellExecuteExW "open" of `target` (a file, folder or link) as the thing to
// open, never a command line; SEE_MASK_FLAG_NO_UI, so a failure is answered
// as text instead of the shell's own error box; not waited for, and no
// process handle is kept.
Status shell_open(const std::wstring& target);

}  // namespace murmel::platform::win32
