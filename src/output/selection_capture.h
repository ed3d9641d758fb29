// capture_selection: Ctrl+C in the application in front, then the clipboard's text.
#pragma once
#include <string>

#include "lib/result.h"

namespace murmel {

Result<std::string> capture_selection();

}  // namespace murmel
