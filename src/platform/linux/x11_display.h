// Helpers shared by the X11 services: connections of our own, whose X errors
// are recorded instead of ending the process, and property reads.
//
// Thread safety: a Display is used by one thread at a time (its owner).
//
// Xlib defines `Status` as a macro: our headers come first, and X11 sources
// write Result<void> for our own status.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

#include <X11/Xlib.h>

namespace murmel::platform::x11 {

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection of our own to $DISPLAY. Its X errors are counted (see
// ErrorTrap) and a lost connection ends no process (see connection_lost).
// Fails with "cannot open display \"<name>\"".
Result<DisplayPtr> open_display();

// True once the server connection of `display` has been lost.
bool connection_lost(Display* display);

// Counts the X errors of requests made on one display while it lives.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Waits for the server to handle every request so far; true if one failed.
  bool failed();

 private:
  Display* display_;
  unsigned long errors_at_start_;
};

struct XFreeDeleter {
  void operator()(void* data) const {
    if (data) XFree(data);
  }
};

Atom atom(Display* display, const char* name);

// A property's items in 32-bit format (as longs, the Xlib form), or nothing
// when the window or property is missing or has another type.
std::optional<std::vector<unsigned long>> read_property32(Display* display, Window window, Atom property,
                                                         Atom type);

// The process id of the client that made `resource` (any id of its range),
// from the X-Resource extension (1.2); nothing when the server cannot tell
// (no such extension, a remote client, a client that has gone).
std::optional<long> client_pid(Display* display, XID resource);

// A server timestamp, from a zero-length change of a property of `own` (a
// window of this connection that selects PropertyChangeMask).
Time server_time(Display* display, Window own);

// Waits up to timeout_ms for an event: one already queued, or data on the
// socket. False on a time-out.
bool wait_readable(Display* display, int timeout_ms);
// Waits up to timeout_ms for new data on the socket only (when the queued
// events are not the ones wanted).
bool poll_connection(Display* display, int timeout_ms);

}  // namespace murmel::platform::x11
