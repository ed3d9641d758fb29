// The end of the process, once its clean-up is done.
#pragma once

namespace murmel::platform {

// Flushes standard output and standard error, then ends the process with
// `code` at once: no static destructor, atexit handler or library detach
// runs, and no other thread is joined or asked to finish. The worker threads
// may be anywhere, inside the speech toolkit too; tearing the toolkit down
// under them crashes, and on Windows the normal exit also waits for the
// loader lock that a thread loading a library holds. Any thread.
[[noreturn]] void end_process(int code);

}  // namespace murmel::platform
