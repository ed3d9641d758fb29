// The C runtime opens the standard streams in text mode: 0x1A reads as the
// end of the input, and "\n" is written as "\r\n".
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace murmel::platform {

void use_binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace murmel::platform
