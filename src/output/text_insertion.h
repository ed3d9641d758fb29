// Text insertion: the focus probe and the clipboard paste into the
// application in front, over the platform's desktop layer.
#pragma once
#include <string>

#include "lib/result.h"

namespace murmel {

// True when the foreground window of another process has a focused control or a caret.
bool focused_control();
// True when there is a foreground window and it belongs to this process.
bool foreground_is_own_process();
// True when LAST_EXTERNAL_WINDOW holds a window (read under its lock).
bool last_external_window_known();
// Pastes text into the application in front (clipboard, Ctrl+V, old clipboard
// text put back), under CLIPBOARD_LOCK. Blocks about one second.
Status paste_text(std::string text);

}  // namespace murmel
