// The pieces of the Windows desktop service, one file each: the clipboard
// (clipboard.cpp) and the key simulator (key_simulator.cpp); desktop.cpp puts
// them together with the focus and window calls.
#pragma once
#include <memory>
#include <string>

#include "lib/result.h"
#include "platform/desktop.h"

namespace murmel::platform::win32 {

// CF_UNICODETEXT in UTF-8; fails with the clipboard texts of desktop.h.
Result<std::string> read_clipboard_text();
Status write_clipboard_text(const std::string& text);

// SendInput, with the key for a character from VkKeyScanExW.
Result<std::unique_ptr<KeySimulator>> make_send_input_simulator();

}  // namespace murmel::platform::win32
