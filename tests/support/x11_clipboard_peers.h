// Plain X clients for the clipboard tests: a requestor that converts
// CLIPBOARD to its own window, and a clipboard manager of the kind desktops
// run. Used in-process by x11_clipboard_test and as a program of its own
// (tests/fixtures/clipboard_manager.cpp) by the whole-program tests.
#pragma once
#include <poll.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>  // include this header after our own: Xlib defines Status as a macro
#include <X11/Xlib.h>

namespace murmel::testing {

// A converted selection: its type and bytes.
struct Converted {
  Atom type = None;
  std::string bytes;
};

// A plain X client of this test: converts selections to its own window.
class Requestor {
 public:
  Requestor() {
    if (display) window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  }
  ~Requestor() {
    if (display) XCloseDisplay(display);
  }
  Atom atom(const char* name) const { return XInternAtom(display, name, False); }

  // Waits for an event of `type` on our window; false after the timeout.
  bool wait_event(int type, XEvent& event, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (XCheckTypedWindowEvent(display, window, type, &event)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 20)));
    }
  }

  std::optional<Converted> read_property(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) != Success ||
        type == None)
      return std::nullopt;
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    Converted out{type, std::string(reinterpret_cast<char*>(data), count * unit)};
    XFree(data);
    return out;
  }

  // CLIPBOARD converted to `target`; nothing when the owner refuses.
  std::optional<Converted> convert(Atom target, Atom property = None) {
    if (property == None) property = atom("_TEST_CONVERTED");
    XConvertSelection(display, atom("CLIPBOARD"), target, property, window, CurrentTime);
    XFlush(display);
    XEvent event;
    if (!wait_event(SelectionNotify, event) || event.xselection.property == None) return std::nullopt;
    return read_property(property);
  }

  Display* display = XOpenDisplay(nullptr);
  ::Window window = None;
};

inline std::vector<Atom> atoms_of(const Converted& value) {
  const auto* items = reinterpret_cast<const long*>(value.bytes.data());
  return std::vector<Atom>(items, items + value.bytes.size() / sizeof(long));
}

// A clipboard manager of the kind desktops run: owns CLIPBOARD_MANAGER; on
// SAVE_TARGETS it copies the owner's targets with one MULTIPLE conversion,
// takes CLIPBOARD and serves the copies, then tells the owner it is done.
class TestClipboardManager {
 public:
  TestClipboardManager() {
    XSetSelectionOwner(client_.display, client_.atom("CLIPBOARD_MANAGER"), client_.window, CurrentTime);
    XSync(client_.display, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestClipboardManager() {
    stop_ = true;
    thread_.join();
  }
  ::Window window() const { return client_.window; }
  int saves() const { return saves_; }

 private:
  void serve() {
    Display* d = client_.display;
    while (!stop_) {
      XEvent event;
      if (!XPending(d)) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        poll(&fd, 1, 20);
        continue;
      }
      XNextEvent(d, &event);
      if (event.type != SelectionRequest) continue;
      const auto& request = event.xselectionrequest;
      bool served = false;
      if (request.selection == client_.atom("CLIPBOARD_MANAGER") && request.target == client_.atom("SAVE_TARGETS")) {
        served = save(request.requestor, request.property);
      } else if (request.selection == client_.atom("CLIPBOARD")) {
        auto it = saved_.find(request.target);
        if (it != saved_.end()) {
          XChangeProperty(d, request.requestor, request.property, it->second.type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(it->second.bytes.data()),
                          static_cast<int>(it->second.bytes.size()));
          served = true;
        }
      }
      XSelectionEvent notify{};
      notify.type = SelectionNotify;
      notify.requestor = request.requestor;
      notify.selection = request.selection;
      notify.target = request.target;
      notify.property = served ? request.property : None;
      notify.time = request.time;
      XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&notify));
      XFlush(d);
    }
  }

  bool save(::Window owner, Atom listed) {
    Display* d = client_.display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, owner, listed, 0, 1024, False, XA_ATOM, &type, &format, &count, &remaining, &data);
    std::vector<long> pairs;
    for (unsigned long i = 0; i < count; ++i) {
      pairs.push_back(reinterpret_cast<long*>(data)[i]);
      pairs.push_back(static_cast<long>(client_.atom(("_SAVED_" + std::to_string(i)).c_str())));
    }
    if (data) XFree(data);
    if (pairs.empty()) return false;
    const Atom request = client_.atom("_SAVE_REQUEST");
    XChangeProperty(d, client_.window, request, client_.atom("ATOM_PAIR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
    const auto answered = client_.convert(client_.atom("MULTIPLE"), request);
    if (!answered) return false;
    const auto result = atoms_of(*answered);
    for (std::size_t i = 0; i + 1 < result.size(); i += 2)
      if (result[i + 1] != None)
        if (auto value = client_.read_property(result[i + 1])) saved_[result[i]] = *value;
    if (saved_.empty()) return false;
    XSetSelectionOwner(d, client_.atom("CLIPBOARD"), client_.window, CurrentTime);
    ++saves_;
    return true;
  }

  Requestor client_;
  std::map<Atom, Converted> saved_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> saves_ = 0;
  std::thread thread_;
};

}  // namespace murmel::testing
