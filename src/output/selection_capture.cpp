/*
 * Copies the selection of the window in front by simulated keys and returns the clipboard's text,
 * or an error that names the failed step.
 */
#include "output/selection_capture.h"

#include "output/text_insertion.h"

namespace murmel {

Result<std::string> capture_selection() {
  using platform::SimKey;
  std::lock_guard<std::mutex> clipboard_lock(CLIPBOARD_LOCK);
  const auto desktop = platform::desktop();

  auto simulator = desktop->make_key_simulator();
  if (!simulator) return fail(desktop->key_simulator_name() + " init failed: " + simulator.error());
  auto& keys = **simulator;
  desktop->sleep_ms(CAPTURE_PRE_COPY_MS);

  if (auto r = keys.press(SimKey::control_key()); !r) return fail("Key press failed: " + r.error());
  if (auto r = keys.tap(SimKey::typing(U'c')); !r) return fail("Key click failed: " + r.error());
  if (auto r = keys.release(SimKey::control_key()); !r) return fail("Key release failed: " + r.error());
  // The other application handles the copy in its own time; reading at once could return the
  // clipboard's earlier text.
  desktop->sleep_ms(CAPTURE_COPY_WAIT_MS);

  auto text = desktop->clipboard_text();
  if (!text) return fail("Failed to get text: " + text.error());
  return text;
}

}  // namespace murmel
