// The flush worker: remembers the last external foreground window and pastes
// paste_buffer as soon as an input of another application has the focus.
//
// Locks: paste_buffer and LAST_EXTERNAL_WINDOW are each taken alone and
// briefly; neither is held while paste_text runs.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "framework/app.h"
#include "shell/locked.h"

namespace murmel {

inline constexpr int FLUSH_POLL_MS = 200;
inline constexpr int FLUSH_NOTICE_SECS = 2;

// Body of buffer_flush_thread; never returns.
void run_buffer_flush_loop(AppHandle app, Shared<std::vector<std::string>> paste_buffer);

// One pass of the loop, after its wait. last_notice is the notice timer (the
// time of the last "waiting" note); now is the time of this pass.
void buffer_flush_pass(const AppHandle& app, Locked<std::vector<std::string>>& paste_buffer,
                       std::chrono::steady_clock::time_point& last_notice,
                       std::chrono::steady_clock::time_point now);

}  // namespace murmel
