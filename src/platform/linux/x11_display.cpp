/*
 * Opens X connections whose protocol errors are counted per Display rather than handled by Xlib's
 * default handler, and builds property, process and timestamp queries on them. open_display enters
 * each connection in a mutex-guarded registry; Xlib's callbacks update its entry, and ErrorTrap
 * and connection_lost read it. Since X errors arrive asynchronously, a trap makes a round trip
 * before it compares counts.
 */
#include "platform/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

namespace murmel::platform::x11 {
namespace {

struct ConnectionState {
  // Only grows, so nested traps can each compare it with their own starting value.
  unsigned long errors = 0;
  bool lost = false;
  // Tells an entry on its way out from a fresh one that open_display stored under the same
  // address.
  bool closing = false;
};

// Our connections; the error handler is process-wide, so it must tell ours
// from the toolkit's and leave those to the handler that was there before.
// Never destroyed: threads that are never joined may still use it at exit.
std::mutex& registry_mutex = *new std::mutex;
std::map<Display*, ConnectionState>& registry = *new std::map<Display*, ConnectionState>;
XErrorHandler previous_handler = nullptr;

int record_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (auto it = registry.find(display); it != registry.end()) {
      ++it->second.errors;
      return 0;
    }
  }
  // The lock is released by now, so an earlier handler that makes its own Xlib calls cannot
  // deadlock on the mutex.
  return previous_handler ? previous_handler(display, event) : 0;
}

// Stands in for Xlib's default exit after an I/O error: returning lets the process go on, with the
// flag marking the display as unusable.
void record_lost_connection(Display* display, void*) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  if (auto it = registry.find(display); it != registry.end()) it->second.lost = true;
}

unsigned long error_count(Display* display) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(display);
  return it == registry.end() ? 0 : it->second.errors;
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
  if (!display) return;
  {
    // Held only for the flag: XCloseDisplay can deliver late errors to record_error, which takes
    // this mutex too.
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry[display].closing = true;
  }
  // Still registered while it closes, so late errors stay ours.
  XCloseDisplay(display);
  std::lock_guard<std::mutex> lock(registry_mutex);
  // Another thread may already have opened a connection at the same address.
  if (auto it = registry.find(display); it != registry.end() && it->second.closing) registry.erase(it);
}

Result<DisplayPtr> open_display() {
  static std::once_flag install_handler;
  // Once only: a second installation would get record_error back as the previous handler, which
  // would then call itself for foreign displays.
  std::call_once(install_handler, [] { previous_handler = XSetErrorHandler(record_error); });
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return fail(std::string("cannot open display \"") + (name ? name : "") + "\"");
  }
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry[display] = ConnectionState{};
  }
  XSetIOErrorExitHandler(display, record_lost_connection, nullptr);
  return DisplayPtr(display);
}

bool connection_lost(Display* display) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry.find(display);
  return it != registry.end() && it->second.lost;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), errors_at_start_(0) {
  // Errors of requests sent earlier must be counted before the starting value is taken, or this
  // trap would report them.
  XSync(display_, False);
  errors_at_start_ = error_count(display_);
}

ErrorTrap::~ErrorTrap() = default;

bool ErrorTrap::failed() {
  XSync(display_, False);
  return error_count(display_) != errors_at_start_ || connection_lost(display_);
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

std::optional<std::vector<unsigned long>> read_property32(Display* display, Window window, Atom property,
                                                         Atom type) {
  ErrorTrap trap(display);
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* raw = nullptr;
  // Offset and length count 32-bit units, so at most 1024 items are read.
  const int status = XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  // A property that exists but is empty passes and gives an empty vector, so callers check for
  // that before taking the first item.
  if (trap.failed() || status != Success || actual_type != type || actual_format != 32) return std::nullopt;
  const auto* items = reinterpret_cast<const unsigned long*>(data.get());
  return std::vector<unsigned long>(items, items + count);
}

std::optional<long> client_pid(Display* display, XID resource) {
  int event_base, error_base;
  if (!XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
  ErrorTrap trap(display);
  XResClientIdSpec spec{resource, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::optional<long> pid;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count; ++i)
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID) pid = XResGetClientPid(&values[i]);
    XResClientIdsDestroy(count, values);
  }
  if (trap.failed() || (pid && *pid <= 0)) return std::nullopt;
  return pid;
}

bool poll_connection(Display* display, int timeout_ms) {
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  return poll(&fd, 1, timeout_ms) > 0;
}

bool wait_readable(Display* display, int timeout_ms) {
  // Events Xlib has already read leave the socket quiet; polling alone would sleep while one is
  // waiting.
  if (XPending(display) > 0) return true;
  return poll_connection(display, timeout_ms);
}

Time server_time(Display* display, Window own) {
  const Atom stamp = atom(display, "_MURMEL_TIMESTAMP");
  // Appending nothing leaves the value as it was but still raises a PropertyNotify that carries
  // the server's time.
  XChangeProperty(display, own, stamp, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  XEvent event;
  while (!connection_lost(display)) {
    // Takes only matching events; those of other windows or types stay queued for their own
    // reader.
    if (XCheckTypedWindowEvent(display, own, PropertyNotify, &event)) {
      if (event.xproperty.atom == stamp) return event.xproperty.time;
      continue;
    }
    // Other traffic can wake the poll early, so the rest is worked out anew: after 300 ms, 700
    // remain.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    poll_connection(display, static_cast<int>(left.count()));
  }
  return CurrentTime;
}

}  // namespace murmel::platform::x11
