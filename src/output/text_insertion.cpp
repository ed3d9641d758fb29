/*
 * Pastes text into another program's window by way of the clipboard and simulated keys. paste_text
 * returns to the window held in LAST_EXTERNAL_WINDOW, swaps the clipboard's text for its own,
 * sends Ctrl+V and puts the old text back unless the paste is reported as not taken. The query
 * functions compare the foreground window's process with the program's own, which is how a window
 * counts as external.
 */
#include "output/text_insertion.h"

namespace murmel {

Locked<std::optional<platform::WindowHandle>> LAST_EXTERNAL_WINDOW;
// Shared with capture_selection, so that a copy and a paste cannot interleave on the one
// clipboard.
std::mutex CLIPBOARD_LOCK;

namespace {

using platform::SimKey;

// Brings the remembered external window back to the front. Win32 attaches the
// input queues and retries SetForegroundWindow; the X11 service asks the
// window manager and waits briefly for it, and attaching is a no-op there.
void refocus_last_external_window(platform::Desktop& desktop) {
  auto remembered = LAST_EXTERNAL_WINDOW.lock();
  if (!remembered || !**remembered) return;
  const platform::WindowHandle window = ***remembered;
  if (desktop.foreground_window() == window) {
    // already in front
  } else if (desktop.window_on_calling_thread(window)) {
    desktop.bring_to_front(window);
  } else {
    desktop.attach_input(window, true);
    for (int attempt = 0; attempt < REFOCUS_MAX_TRIES; ++attempt) {
      desktop.bring_to_front(window);
      if (desktop.foreground_window() == window) break;
      desktop.sleep_ms(REFOCUS_RETRY_MS);
    }
    // Reached whether a try succeeded or all were used up, so the attach above is paired with a
    // detach.
    desktop.attach_input(window, false);
  }
  desktop.sleep_ms(REFOCUS_SETTLE_MS);
}

}  // namespace

std::optional<platform::WindowHandle> external_foreground_window(platform::Desktop& desktop) {
  const auto window = desktop.foreground_window();
  if (!window) return std::nullopt;
  if (desktop.window_process(*window) == desktop.own_process()) return std::nullopt;
  return window;
}

bool focused_control() {
  const auto desktop = platform::desktop();
  const auto window = external_foreground_window(*desktop);
  // A focus query without an answer counts as no focus.
  return window && desktop->has_focused_control(*window).value_or(false);
}

bool foreground_is_own_process() {
  const auto desktop = platform::desktop();
  const auto window = desktop->foreground_window();
  return window && desktop->window_process(*window) == desktop->own_process();
}

bool last_external_window_known() {
  auto remembered = LAST_EXTERNAL_WINDOW.lock();
  return remembered && (*remembered)->has_value();
}

Status paste_text(std::string text) {
  std::lock_guard<std::mutex> clipboard_lock(CLIPBOARD_LOCK);
  const auto desktop = platform::desktop();

  refocus_last_external_window(*desktop);

  // Read before the clipboard is overwritten. A failure does not stop the paste; it only means
  // that nothing is put back.
  auto previous = desktop->clipboard_text();
  if (auto set = desktop->set_clipboard_text(text); !set) return fail("Clipboard set failed: " + set.error());
  desktop->sleep_ms(CLIPBOARD_SETTLE_MS);

  auto simulator = desktop->make_key_simulator();
  if (!simulator) return fail(desktop->key_simulator_name() + " init failed: " + simulator.error());
  auto& keys = **simulator;
  desktop->watch_paste();
  if (auto r = keys.press(SimKey::control_key()); !r) return fail("Key press failed: " + r.error());
  desktop->sleep_ms(KEY_STEP_MS);
  if (auto r = keys.tap(SimKey::typing(U'v')); !r) return fail("Key click failed: " + r.error());
  desktop->sleep_ms(KEY_STEP_MS);
  if (auto r = keys.release(SimKey::control_key()); !r) return fail("Key release failed: " + r.error());
  // The target reads the clipboard after the keys arrive; putting the old text back too early
  // would paste that instead.
  desktop->sleep_ms(CLIPBOARD_RESTORE_DELAY_MS);
  // Not taken: the user's own paste key can still land the text, so it stays.
  if (desktop->paste_taken() == false) return fail(PASTE_NOT_TAKEN_TEXT);

  // The result is dropped on purpose: a failed restore does not turn the paste into an error.
  if (previous) (void)desktop->set_clipboard_text(*previous);
  return {};
}

}  // namespace murmel
