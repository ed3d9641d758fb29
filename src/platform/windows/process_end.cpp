// TerminateProcess on the process itself, not ExitProcess: ExitProcess takes
// the loader lock, stops the other threads wherever they are and then runs
// every library's detach, so a thread inside the toolkit's load made it wait
// for ever or crash (signal 11 under Wine).
#include "platform/process_end.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace murmel::platform {

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // only when the system refused to end the process
}

}  // namespace murmel::platform
