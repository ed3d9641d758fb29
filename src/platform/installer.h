// Downloaded installers: a trust check, then a start that does not wait.
//
// Linux: the file must carry a detached Ed25519 signature in "<path>.sig"
// (the 64 raw signature bytes) made by one of the keys the installation
// configures (lib/installation.h, MURMEL_UPDATE_PUBLIC_KEYS); with none
// configured every file is refused. A verified program (an ELF executable or
// a "#!" script) gets the execute bit and is started directly as its own
// process (no shell, stdin from /dev/null, a session of its own); any other
// verified file is opened with the desktop's default handler for its type
// (GIO), never through a shell.
// Windows: Authenticode through WinVerifyTrust without user interface, then
// ShellExecuteExW "open".
//
// Thread safety: both may run on any thread, several calls at a time.
#pragma once
#include <filesystem>

#include "lib/result.h"

namespace murmel::platform {

// Error text when the file is missing, unsigned or not signed by a trusted key.
Status verify_installer(const std::filesystem::path& path);
// Starts the program, or hands the file to the system's opener, as a file
// name and never inside a command line, and returns without waiting; keeps no
// handle to it.
Status open_installer(const std::filesystem::path& path);

}  // namespace murmel::platform
