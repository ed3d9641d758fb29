// How a crash ends the process: one short line on standard error and a
// nonzero status; never a debugger, a dialog or a word on standard output,
// which may carry the headless host's protocol.
#pragma once

namespace murmel::platform {

// Call first in an entry point, before any other thread starts.
void install_crash_report();

}  // namespace murmel::platform
