// Without a filter, an unhandled exception starts the system's debugger or
// error dialog: under Wine, winedbg writes its register dump on the
// process's standard output and a dialog keeps the process alive while a
// display is set. The filter writes one line on standard error and ends the
// process with the exception code as its status. It formats by hand and
// calls no C runtime: the crashed thread may hold its locks.
#include "platform/crash_report.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace murmel::platform {
namespace {

constexpr char HEX[] = "0123456789ABCDEF";

// Appends "0x" and `digits` hex digits of `value`.
std::size_t put_hex(char* out, std::size_t at, std::uint64_t value, int digits) {
  out[at++] = '0';
  out[at++] = 'x';
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out[at++] = HEX[(value >> shift) & 0xF];
  return at;
}

std::size_t put_text(char* out, std::size_t at, const char* text) {
  while (*text) out[at++] = *text++;
  return at;
}

LONG WINAPI end_on_crash(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers ? pointers->ExceptionRecord : nullptr;
  const DWORD code = record ? record->ExceptionCode : 0;
  char line[96];
  std::size_t at = put_text(line, 0, "fatal: unhandled exception ");
  at = put_hex(line, at, code, 8);
  at = put_text(line, at, " at ");
  at = put_hex(line, at, reinterpret_cast<std::uintptr_t>(record ? record->ExceptionAddress : nullptr), 16);
  line[at++] = '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(at), &written, nullptr);
  TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void install_crash_report() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(end_on_crash);
}

}  // namespace murmel::platform
