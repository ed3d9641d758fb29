// The desktop service: foreground window and focus, the clipboard and the
// key simulator, which text insertion and selection capture run on.
//
// The current service is process-wide and replaceable, so that tests can put
// a double in its place (set_desktop) and inject faults.
//
// Linux (X11): the foreground window is _NET_ACTIVE_WINDOW; its process comes
// from _NET_WM_PID, else the X-Resource extension; a window has a focused
// control when XGetInputFocus lies inside it and no menu holds the keyboard
// (a grab that took it from the window, or a mapped override-redirect window
// of a menu type); bring_to_front asks the window
// manager with a _NET_ACTIVE_WINDOW message. The clipboard is an owner of
// CLIPBOARD on a connection and thread of its own that serves for the life of
// the process and at exit hands its text to a clipboard manager (the
// CLIPBOARD_MANAGER selection's SAVE_TARGETS); the key simulator injects keys
// with XTest. A window that takes a paste asks the clipboard's owner for the
// text: the paste check notes whether the focused window's program did, through
// any of its connections or processes.
//
// Thread safety: every member may be called from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib/result.h"

namespace murmel::platform {

// A top-level window (X11 window id; HWND on Windows).
using WindowHandle = std::uint64_t;
using ProcessId = std::int64_t;

// A key the simulator can press: Control, or the key that types a character
// on the current keyboard layout.
struct SimKey {
  bool control = false;
  char32_t character = 0;
  static SimKey control_key() { return SimKey{true, 0}; }
  static SimKey typing(char32_t c) { return SimKey{false, c}; }
};

// Injects key events. Discarding it releases every key it still holds down.
class KeySimulator {
 public:
  virtual ~KeySimulator() = default;
  virtual Status press(SimKey key) = 0;
  virtual Status release(SimKey key) = 0;
  // Press, then release.
  virtual Status tap(SimKey key) = 0;
};

// The clipboard's failure texts.
inline constexpr const char* CLIPBOARD_EMPTY_TEXT =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
inline constexpr const char* CLIPBOARD_UNSUPPORTED_TEXT =
    "The selected clipboard is not supported with the current system configuration.";
inline constexpr const char* CLIPBOARD_OCCUPIED_TEXT =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* CLIPBOARD_CONVERSION_TEXT =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the appropriate format.";
inline constexpr const char* CLIPBOARD_UNKNOWN_PREFIX = "Unknown error while interacting with the clipboard: ";
inline constexpr const char* CLIPBOARD_SET_FAILED_DESCRIPTION = "Could not place the specified text to the clipboard";

// What became of the clipboard text this program serves, at its exit.
enum class ClipboardHandOver {
  NothingOwned,  // another program owns the clipboard, or we never set it
  HandedOver,    // a clipboard manager copied it and serves it from now on
  NoManager,     // no clipboard manager runs: the text goes with the process
  NotTaken,      // the manager refused or did not answer in time
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // --- windows and focus
  virtual std::optional<WindowHandle> foreground_window() = 0;
  // The process that owns `window`; nothing when it cannot be told.
  virtual std::optional<ProcessId> window_process(WindowHandle window) = 0;
  virtual ProcessId own_process() = 0;
  // Does `window` have a focused control or a caret that gets the keys? False
  // while a menu holds the keyboard. Nothing when the query failed.
  virtual std::optional<bool> has_focused_control(WindowHandle window) = 0;
  // Is `window` served by the calling thread's own input queue? (Win32:
  // GetWindowThreadProcessId == GetCurrentThreadId; X11 has no per-thread
  // input, so never.)
  virtual bool window_on_calling_thread(WindowHandle window) = 0;
  // Shares (or stops sharing) the input state of the calling thread with the
  // thread of `window` (Win32 AttachThreadInput; a no-op on X11).
  virtual void attach_input(WindowHandle window, bool attach) = 0;
  // Asks for `window` to become the foreground window (Win32
  // SetForegroundWindow). False when the request was refused.
  virtual bool bring_to_front(WindowHandle window) = 0;

  // --- clipboard
  // The clipboard's text; fails with one of the clipboard texts above.
  virtual Result<std::string> clipboard_text() = 0;
  virtual Status set_clipboard_text(const std::string& text) = 0;
  // At exit: hands the text this program still serves on the clipboard to a
  // clipboard manager. Blocks while the manager copies it.
  virtual ClipboardHandOver hand_over_clipboard() = 0;

  // --- paste check
  // Starts noting whether the program of the window that has the keyboard
  // focus now asks this program for the clipboard text it serves. Call after setting the
  // text, before the paste keys.
  virtual void watch_paste() = 0;
  // Ends the watch: true when that program asked for the text, false when it
  // did not, nothing when it cannot be told (another program took the
  // clipboard meanwhile, the focus was unknown, or the process of a client
  // that asked could not be told; always on Windows).
  virtual std::optional<bool> paste_taken() = 0;

  // --- key simulator
  // The simulator's own name, for "<name> init failed: <error>".
  virtual std::string key_simulator_name() = 0;
  virtual Result<std::unique_ptr<KeySimulator>> make_key_simulator() = 0;

  // --- time
  // Blocks the calling thread (a double may only record the wait).
  virtual void sleep_ms(int ms) = 0;
};

// The current desktop service; the system's own unless a test replaced it.
std::shared_ptr<Desktop> desktop();
// Replaces the current service; null puts the system's own back.
void set_desktop(std::shared_ptr<Desktop> replacement);

// The system's own service (X11 on Linux). Connections open on first use, so
// building it needs no display.
std::shared_ptr<Desktop> make_system_desktop();

}  // namespace murmel::platform
