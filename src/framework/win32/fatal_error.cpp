// report_fatal_error (framework/builder.h) on Windows: a GUI program started
// from the desktop has no console, so the text is shown in a message box too,
// titled with the program's file name.
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "framework/builder.h"
#include "framework/win32/com.h"
#include "lib/console.h"

namespace murmel {

void report_fatal_error(const std::string& text) {
  std::fflush(stdout);
  print_error_line(text);
  std::fflush(stderr);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring title = std::filesystem::path(self).stem().native();
  MessageBoxW(nullptr, win32::widen(text).c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace murmel
