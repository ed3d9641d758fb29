/*
 * Polls the desktop and pastes the buffered pieces as one text once a control in another program's
 * window has the focus. The loop owns the notice timer and hands it to each pass, so the pause
 * between notices spans passes.
 */
#include "output/buffer_flush.h"

#include <cstdio>

#include "lib/console.h"
#include "output/text_insertion.h"

namespace murmel {

void buffer_flush_pass(const AppHandle& app, Locked<std::vector<std::string>>& paste_buffer,
                       std::chrono::steady_clock::time_point& last_notice,
                       std::chrono::steady_clock::time_point now) {
  const auto desktop = platform::desktop();
  // Done before the buffer is looked at, so that paste_text has a window to return to even if
  // nothing was waiting while that window was in front.
  if (const auto window = external_foreground_window(*desktop)) {
    if (auto remembered = LAST_EXTERNAL_WINDOW.lock()) **remembered = *window;
  }

  {
    auto buffer = paste_buffer.lock();
    if (!buffer || (*buffer)->empty()) return;
  }

  const auto window = external_foreground_window(*desktop);
  if (window && desktop->has_focused_control(*window).value_or(false)) {
    std::string text;
    {
      auto buffer = paste_buffer.lock();
      if (!buffer || (*buffer)->empty()) return;
      // Joined and cleared under one lock, so a piece added meanwhile is neither lost nor pasted
      // twice.
      for (const auto& piece : **buffer) text += piece;
      (*buffer)->clear();
    }
    app->emit("debug-log", Json("Flush: Pasting buffered text: '" + text + "'"));
    if (auto pasted = paste_text(text)) {
      print_line("Buffer flushed to focused input.");
    } else {
      app->emit("debug-log", Json("Flush: Paste failed: " + pasted.error()));
      print_error_line("Flush paste failed: " + pasted.error());
    }
    return;
  }

  // The cast drops fractions: 1.9 s counts as 1 and stays silent.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - last_notice).count() >= FLUSH_NOTICE_SECS) {
    app->emit("debug-log", Json("Flush: Buffer has text, but input NOT focused. Waiting..."));
    last_notice = now;
  }
}

void run_buffer_flush_loop(AppHandle app, Shared<std::vector<std::string>> paste_buffer) {
  auto last_notice = std::chrono::steady_clock::now();
  for (;;) {
    platform::desktop()->sleep_ms(FLUSH_POLL_MS);
    buffer_flush_pass(app, *paste_buffer, last_notice, std::chrono::steady_clock::now());
  }
}

}  // namespace murmel
