// The session's request to end this process: on Linux SIGTERM (a session
// manager, `systemctl --user stop`, `kill`), SIGINT (Ctrl+C in a terminal)
// and SIGHUP (the terminal went away); on Windows a console's Ctrl+C,
// Ctrl+Break or close. Each is an exit request like the tray's "quit", so the
// clean-up runs.
//
// Linux: the signal handler only writes the signal's number to a pipe; a
// thread of its own reads it and calls the callback, so no work is done
// inside a signal handler.
#pragma once
#include <functional>

namespace murmel::platform {

// Calls `request_exit` on a thread of its own each time the session asks the
// process to end. Set once per process; a later call replaces the callback.
// False when the watch cannot be set up (the signals keep their default
// action then).
bool on_session_end(std::function<void()> request_exit);

}  // namespace murmel::platform
