// The standard streams as the headless host's JSON lines need them.
#pragma once

namespace murmel::platform {

// Standard input and output carry bytes unchanged: no byte ends the input
// early (Windows' text mode stops at 0x1A) and no line end is rewritten.
// Call before the first read or write.
void use_binary_standard_streams();

}  // namespace murmel::platform
