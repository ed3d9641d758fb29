// The message box of error_box.h, and report_fatal_error (framework/builder.h)
// on Windows through it.
#include "framework/win32/error_box.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "framework/builder.h"
#include "framework/win32/com.h"
#include "lib/console.h"

namespace murmel {

void win32::tell_the_user(const std::string& text) {
  // Earlier normal output goes out first, so the error line follows it where both streams share a
  // console.
  std::fflush(stdout);
  print_error_line(text);
  // Written out before the box, which blocks until it is closed.
  std::fflush(stderr);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // C:\Apps\tool.exe gives the title "tool".
  const std::wstring title = std::filesystem::path(self).stem().native();
  MessageBoxW(nullptr, widen(text).c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void report_fatal_error(const std::string& text) { win32::tell_the_user(text); }

}  // namespace murmel
