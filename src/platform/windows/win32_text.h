// Text between the program (UTF-8) and Win32 (UTF-16), and the system's
// message for an error code. Shared by the Windows platform files only.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace murmel::platform::win32 {

// Invalid sequences become U+FFFD in both directions.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code, in UTF-8, its trailing line
// break removed; empty when the system has none.
std::string system_message(DWORD code);

}  // namespace murmel::platform::win32
