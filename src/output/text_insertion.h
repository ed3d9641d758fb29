// Text insertion: the focus probe and the clipboard paste into the
// application in front, over the platform's desktop service
// (platform::desktop(), which tests may replace).
//
// Locks: paste_text holds CLIPBOARD_LOCK for its whole run and, inside it,
// LAST_EXTERNAL_WINDOW during its re-focus step (CLIPBOARD_LOCK first). Other
// users take LAST_EXTERNAL_WINDOW alone and briefly, and never hold it (nor
// paste_buffer) while calling paste_text.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "lib/result.h"
#include "platform/desktop.h"
#include "shell/locked.h"

namespace murmel {

inline constexpr int REFOCUS_MAX_TRIES = 3;
inline constexpr int REFOCUS_RETRY_MS = 20;
inline constexpr int REFOCUS_SETTLE_MS = 100;
inline constexpr int CLIPBOARD_SETTLE_MS = 300;
inline constexpr int KEY_STEP_MS = 60;
inline constexpr int CLIPBOARD_RESTORE_DELAY_MS = 500;

// paste_text's failure when the focused window never asked for the text (a
// terminal, or a menu bar that took the V as a mnemonic).
inline constexpr const char* PASTE_NOT_TAKEN_TEXT = "the focused window did not take the paste";

// The last foreground window of another process, stored by the flush loop
// every pass and never cleared; the window paste_text brings back to the front.
extern Locked<std::optional<platform::WindowHandle>> LAST_EXTERNAL_WINDOW;
// Serialises every clipboard-and-keystroke sequence of the program.
extern std::mutex CLIPBOARD_LOCK;

// True when the foreground window of another process has a focused control or a caret.
bool focused_control();
// True when there is a foreground window and it belongs to this process.
bool foreground_is_own_process();
// True when LAST_EXTERNAL_WINDOW holds a window (read under its lock).
bool last_external_window_known();
// Pastes text into the application in front (clipboard, Ctrl+V, old clipboard
// text put back), under CLIPBOARD_LOCK. Blocks about one second. Fails with
// PASTE_NOT_TAKEN_TEXT when the desktop can tell that the focused window did
// not take the paste; the text then stays on the clipboard.
Status paste_text(std::string text);

// The foreground window when it belongs to another process (a window whose
// process cannot be told counts as another's).
std::optional<platform::WindowHandle> external_foreground_window(platform::Desktop& desktop);

}  // namespace murmel
