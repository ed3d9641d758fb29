// Start at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.murmel.app.desktop (else ~/.config/...).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.h"

namespace murmel {

Result<std::filesystem::path> autostart_entry_path();

// One argument of a Desktop Entry Exec key, quoted when it holds a reserved
// character, with "%" doubled, then escaped as a string value.
std::string desktop_exec_argument(const std::string& arg);

// The whole entry for the program with its launch arguments.
std::string autostart_entry(const std::string& program, const std::vector<std::string>& args);

}  // namespace murmel
