// The flush worker: remembers the last external foreground window and pastes
// paste_buffer as soon as an input of another application has the focus.
#pragma once
#include <string>
#include <vector>

#include "framework/app.h"

namespace murmel {

// Body of buffer_flush_thread; never returns.
void run_buffer_flush_loop(AppHandle app, Shared<std::vector<std::string>> paste_buffer);

}  // namespace murmel
