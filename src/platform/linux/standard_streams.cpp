// POSIX streams have no text mode.
#include "platform/standard_streams.h"

namespace murmel::platform {

void use_binary_standard_streams() {}

}  // namespace murmel::platform
