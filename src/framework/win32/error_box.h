// Errors the user must see: a GUI program started from the desktop has no
// console, so a text that goes to standard error is shown in a message box
// too, titled with the program's file name.
#pragma once
#include <string>

namespace murmel::win32 {

// Writes `text` to standard error, then shows it and waits until the user
// closes the box. Any thread.
void tell_the_user(const std::string& text);

}  // namespace murmel::win32
