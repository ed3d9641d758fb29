// The global keyboard hook's listener: the record and capture shortcuts and
// the stop keys.
//
// Threading: everything here runs on key_listener_thread, one key event at a
// time; pressed_keys belongs to that thread. The shortcuts cell is locked only
// to copy both texts; is_recording is read and cleared without a lock.
#pragma once
#include <set>
#include <string_view>

#include "framework/app.h"
#include "platform/keyboard_hook.h"
#include "shell/app_state.h"

namespace murmel {

using platform::KeyId;

// The callback's state, built by run_key_listener.
struct KeyListenerState {
  AppHandle app;
  std::set<KeyId> pressed_keys;
  Shared<Shortcuts> shortcuts;
  AppStateRef state;
};

// Body of key_listener_thread; returns only when the hook cannot be installed
// or its wait ends (the first after printing "Global key listener error: {:?}").
void run_key_listener(AppHandle app, Shared<Shortcuts> shortcuts, AppStateRef state);

// Key-down: the shortcuts and, while recording, the stop keys. Key-up: forget the key.
void on_key_event(KeyListenerState& listener, const platform::KeyEvent& event);

// Does `text` ("Modifier+Key") fire on the key-down of `key` with `pressed` held?
bool shortcut_matches(const std::set<KeyId>& pressed, KeyId key, std::string_view text);

}  // namespace murmel
