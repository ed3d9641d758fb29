// Start at login on Linux: an XDG autostart entry whose Exec line starts the
// program with its arguments. The texts, apart from the file (autostart.cpp).
#pragma once
#include <string>
#include <vector>

#include "platform/autostart.h"

namespace murmel::platform {

// One argument of a Desktop Entry Exec key, quoted when it holds a reserved
// character, with "%" doubled, then escaped as a string value.
std::string desktop_exec_argument(const std::string& arg);

// The whole entry.
std::string autostart_entry(const AutostartEntry& entry);

}  // namespace murmel::platform
