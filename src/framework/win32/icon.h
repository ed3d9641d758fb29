// An icon of the framework (8-bit RGBA rows) as a Win32 icon, for windows and
// the tray.
#pragma once
#include <windows.h>

#include "context/app_config.h"

namespace murmel::win32 {

// A new icon with the image's alpha; null for an image without pixels. The
// caller destroys it (DestroyIcon).
HICON make_icon(const Icon& icon);

}  // namespace murmel::win32
