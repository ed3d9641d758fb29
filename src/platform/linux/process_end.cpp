/*
 * Flushes stdout and stderr by hand, because _exit skips stdio buffers, atexit handlers and static
 * destructors.
 */
#include "platform/process_end.h"

#include <unistd.h>

#include <cstdio>

namespace murmel::platform {

void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace murmel::platform
