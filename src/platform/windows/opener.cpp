/*
 * Opens a target through the shell, after widening its text for Windows.
 */
#include "platform/opener.h"

#include "platform/windows/shell_open.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform {

Status open_with_desktop(const std::string& target) { return win32::shell_open(win32::widen(target)); }

}  // namespace murmel::platform
