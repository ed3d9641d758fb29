// Start at login for the calling user: the program with its arguments.
//
// Linux: an XDG autostart entry, {Config folder}/autostart/{app_id}.desktop;
// enabled while it exists and does not say Hidden=true.
// Windows: the value {app_name} under the user's
// Software\Microsoft\Windows\CurrentVersion\Run key, holding the program's
// command line (each argument quoted as the C runtime reads it back).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace murmel::platform {

struct AutostartEntry {
  std::string app_id;       // "com.example.app": the entry's file name on Linux
  std::string app_name;     // the name the user sees (and the value's name on Windows)
  std::string description;  // a line on what the program is
  std::filesystem::path program;
  std::vector<std::string> args;
};

// Writes the entry, replacing an older one.
Status enable_autostart(const AutostartEntry& entry);
// Removes it; none there is no error.
Status disable_autostart(const AutostartEntry& entry);
bool autostart_enabled(const AutostartEntry& entry);

}  // namespace murmel::platform
