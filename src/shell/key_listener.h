// The global keyboard hook's listener: the record and capture shortcuts and
// the stop keys.
#pragma once
#include "framework/app.h"

namespace murmel {

// Body of key_listener_thread; returns only when the hook cannot be installed
// or its wait ends.
void run_key_listener(AppHandle app, Shared<Shortcuts> shortcuts, AppStateRef state);

}  // namespace murmel
