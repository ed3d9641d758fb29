// Shortcuts the pages register: "CommandOrControl+Shift+K", "Alt+F5",
// "Super+Space". Any number of modifiers, then one key: a letter, a digit
// ("7", "Digit7"), "KeyK", "F1".."F24" or "Space". Matched against the keys
// held down: exactly the named modifiers (either side), and the key going down.
#pragma once
#include <set>
#include <string>

#include "lib/result.h"
#include "platform/keyboard_hook.h"

namespace murmel {

struct PageShortcut {
  bool ctrl = false, alt = false, shift = false, super = false;
  platform::KeyId key;
};

// Fails with "invalid shortcut {text}: {why}".
Result<PageShortcut> parse_page_shortcut(const std::string& text);

// Does the key-down of `key`, with `pressed` held (the key among them or not), fire it?
bool page_shortcut_fires(const PageShortcut& shortcut, const std::set<platform::KeyId>& pressed, platform::KeyId key);

}  // namespace murmel
