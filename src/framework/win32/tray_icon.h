// The Windows tray's own end: the framework/tray.h icon taken out of the
// notification area before the process ends. Main thread.
#pragma once

namespace murmel::win32 {

// Removes the tray icon (NIM_DELETE) and its window; nothing when there is
// none. Also runs at exit() for the paths that end the process directly.
void withdraw_tray();

}  // namespace murmel::win32
