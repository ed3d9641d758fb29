// capture_selection: Ctrl+C in the application in front, then the clipboard's
// text. Holds CLIPBOARD_LOCK from the key simulator's creation to the read;
// the clipboard is neither cleared before nor restored after.
#pragma once
#include <string>

#include "lib/result.h"

namespace murmel {

inline constexpr int CAPTURE_PRE_COPY_MS = 300;
inline constexpr int CAPTURE_COPY_WAIT_MS = 200;

Result<std::string> capture_selection();

}  // namespace murmel
