// The desktop's opener for links and folders: the handler the user chose for
// the link's scheme or the folder, started and not waited for. The target
// goes over as one argument, never inside a command line.
//
// Linux: xdg-open, or the program that MURMEL_OPENER names (tests), started
// with an argument vector; a thread of its own reaps it.
// Windows: the shell's "open" operation (ShellExecuteExW) without its error
// boxes.
#pragma once
#include <string>

#include "lib/result.h"

namespace murmel::platform {

// Fails with the system's text when the opener cannot be started.
Status open_with_desktop(const std::string& target);

}  // namespace murmel::platform
