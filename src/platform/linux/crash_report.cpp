// A fatal signal already ends the process with a nonzero status and writes
// nothing on its streams.
#include "platform/crash_report.h"

namespace murmel::platform {

void install_crash_report() {}

}  // namespace murmel::platform
