// The desktop service on X11 (EWMH window manager): windows and focus on a
// connection of its own, the CLIPBOARD owner and the XTest key simulator.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/desktop.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_display.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace murmel::platform {
namespace {

using x11::ErrorTrap;

// How long bring_to_front waits for the window manager to act on the request.
constexpr auto ACTIVATION_WAIT = std::chrono::milliseconds(50);

// ---------------------------------------------------------------- key simulator

KeySym keysym_of(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000 | c;  // the keysym of any other Unicode character
}

class XTestKeySimulator final : public KeySimulator {
 public:
  static Result<std::unique_ptr<KeySimulator>> create() {
    auto display = x11::open_display();
    if (!display) return fail(display.error());
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(display->get(), &event_base, &error_base, &major, &minor))
      return fail("the X server has no XTEST extension");
    auto simulator = std::unique_ptr<XTestKeySimulator>(new XTestKeySimulator(std::move(*display)));
    simulator->release_held_modifiers();
    return std::unique_ptr<KeySimulator>(std::move(simulator));
  }

  ~XTestKeySimulator() override {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) XTestFakeKeyEvent(d(), *it, False, CurrentTime);
    XSync(d(), False);
  }

  Result<void> press(SimKey key) override {
    auto code = keycode_of(key);
    if (!code) return fail(code.error());
    if (auto sent = send(*code, true); !sent) return sent;
    held_.push_back(*code);
    return {};
  }

  Result<void> release(SimKey key) override {
    auto code = keycode_of(key);
    if (!code) return fail(code.error());
    if (auto sent = send(*code, false); !sent) return sent;
    std::erase(held_, *code);
    return {};
  }

  Result<void> tap(SimKey key) override {
    if (auto pressed = press(key); !pressed) return pressed;
    return release(key);
  }

 private:
  explicit XTestKeySimulator(x11::DisplayPtr display) : display_(std::move(display)) {}
  Display* d() const { return display_.get(); }

  Result<KeyCode> keycode_of(SimKey key) {
    const KeySym sym = key.control ? XK_Control_L : keysym_of(key.character);
    const KeyCode code = XKeysymToKeycode(d(), sym);
    if (code == 0) return fail("no key types this character on the current keyboard layout");
    return code;
  }

  Result<void> send(KeyCode code, bool down) {
    ErrorTrap trap(d());
    if (!XTestFakeKeyEvent(d(), code, down ? True : False, CurrentTime) || trap.failed())
      return fail("the X server refused the simulated key event");
    return {};
  }

  // A hotkey's modifiers may still be held (Alt from Alt+S): Control+V would
  // arrive as Control+Alt+V and paste nothing. Release them first; Control is
  // left alone, and so are the lock keys.
  void release_held_modifiers() {
    char keymap[32];
    XQueryKeymap(d(), keymap);
    XModifierKeymap* modifiers = XGetModifierMapping(d());
    if (!modifiers) return;
    for (int index : {ShiftMapIndex, Mod1MapIndex, Mod3MapIndex, Mod4MapIndex, Mod5MapIndex}) {
      for (int k = 0; k < modifiers->max_keypermod; ++k) {
        const KeyCode code = modifiers->modifiermap[index * modifiers->max_keypermod + k];
        if (code != 0 && (keymap[code / 8] & (1 << (code % 8)))) XTestFakeKeyEvent(d(), code, False, CurrentTime);
      }
    }
    XFreeModifiermap(modifiers);
    XSync(d(), False);
  }

  x11::DisplayPtr display_;
  std::vector<KeyCode> held_;
};

// ---------------------------------------------------------------- the desktop

class X11Desktop final : public Desktop {
 public:
  std::optional<WindowHandle> foreground_window() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connect()) return std::nullopt;
    return active_window();
  }

  std::optional<ProcessId> window_process(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connect()) return std::nullopt;
    const bool active = active_window() == window;
    if (active && active_.process) return active_.process;
    auto process = process_of(window);
    if (active) active_.process = process;
    return process;
  }

  ProcessId own_process() override { return getpid(); }

  std::optional<bool> has_focused_control(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connect()) return std::nullopt;
    // A menu that holds the keyboard gets the keys, not the input that keeps
    // the X focus beneath it: a paste now would go into the menu.
    if (keyboard_held_by_menu(window)) return false;
    ErrorTrap trap(d());
    const Window focus = input_focus();
    if (focus == None) return false;
    // The focus is usually a child of the top-level (GTK's focus window);
    // walk up to the managed top-level, the one with WM_STATE.
    const Window root = DefaultRootWindow(d());
    for (Window current = focus; current != None && current != root;) {
      if (current == window) return true;
      if (x11::read_property32(d(), current, wm_state_, wm_state_)) return false;
      Window parent = None, root_return = None, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(d(), current, &root_return, &parent, &children, &count)) return std::nullopt;
      if (children) XFree(children);
      current = parent;
    }
    if (trap.failed()) return std::nullopt;
    return false;
  }

  bool window_on_calling_thread(WindowHandle) override { return false; }

  void attach_input(WindowHandle, bool) override {}

  bool bring_to_front(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connect()) return false;
    {
      ErrorTrap trap(d());
      XWindowAttributes attributes;
      XGetWindowAttributes(d(), window, &attributes);
      if (trap.failed()) return false;  // closed meanwhile
    }
    const Window current = active_window().value_or(None);
    // Source 2 (a pager acting for the user) with a real timestamp: window
    // managers with focus-stealing prevention honour it.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = net_active_window_;
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;
    message.xclient.data.l[1] = static_cast<long>(x11::server_time(d(), own_window_));
    message.xclient.data.l[2] = static_cast<long>(current);
    ErrorTrap trap(d());
    XSendEvent(d(), DefaultRootWindow(d()), False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    if (trap.failed()) return false;
    // The window manager acts asynchronously; give it a moment.
    const auto deadline = std::chrono::steady_clock::now() + ACTIVATION_WAIT;
    while (active_window() != window && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }

  Result<std::string> clipboard_text() override { return clipboard_.read_text(); }
  Result<void> set_clipboard_text(const std::string& text) override { return clipboard_.set_text(text); }
  platform::ClipboardHandOver hand_over_clipboard() override { return clipboard_.hand_over(); }

  // The keys go to the focus window; the window manager's active window is
  // counted too, in case the focus sits in a frame of the window manager's.
  void watch_paste() override {
    std::vector<unsigned long> windows;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (connect()) {
        windows.push_back(input_focus());
        if (const auto active = active_window()) windows.push_back(*active);
      }
    }
    clipboard_.watch_paste(std::move(windows));
  }
  std::optional<bool> paste_taken() override { return clipboard_.paste_taken(); }

  std::string key_simulator_name() override { return "XTest"; }
  Result<std::unique_ptr<KeySimulator>> make_key_simulator() override { return XTestKeySimulator::create(); }

  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

 private:
  Display* d() const { return display_.get(); }

  // The window with the keyboard focus; None when no window has it (None or
  // PointerRoot).
  Window input_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d(), &focus, &revert);
    return focus == PointerRoot ? None : focus;
  }

  // Opens the query connection on first use (or again after a failed try).
  bool connect() {
    if (display_) return !x11::connection_lost(d());
    auto opened = x11::open_display();
    if (!opened) return false;
    display_ = std::move(*opened);
    net_active_window_ = x11::atom(d(), "_NET_ACTIVE_WINDOW");
    net_wm_pid_ = x11::atom(d(), "_NET_WM_PID");
    wm_state_ = x11::atom(d(), "WM_STATE");
    net_wm_window_type_ = x11::atom(d(), "_NET_WM_WINDOW_TYPE");
    menu_types_.clear();
    for (const char* type : {"_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                             "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_COMBO"})
      menu_types_.push_back(x11::atom(d(), type));
    own_window_ = XCreateSimpleWindow(d(), DefaultRootWindow(d()), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d(), own_window_, PropertyChangeMask);
    // Before the first read of _NET_ACTIVE_WINDOW and of the mapped windows,
    // so no change goes unseen.
    XSelectInput(d(), DefaultRootWindow(d()), PropertyChangeMask | SubstructureNotifyMask);
    active_ = ActiveWindow{};
    watched_ = None;
    keyboard_grabbed_ = false;
    find_mapped_popups();
    return true;
  }

  // The flush loop asks for the foreground window and its process five times
  // a second. Both are kept until the window manager changes
  // _NET_ACTIVE_WINDOW (a PropertyNotify on the root window), so an idle
  // program makes no round trip to the server. The same goes for the menus:
  // the mapped popups and the keyboard grabs are followed from events.
  std::optional<WindowHandle> active_window() {
    handle_events();
    if (!active_.known) {
      active_ = ActiveWindow{.known = true, .window = read_active_window(), .process = std::nullopt};
      watch_focus_of(active_.window.value_or(None));
    }
    return active_.window;
  }

  void handle_events() {
    const Window root = DefaultRootWindow(d());
    while (XPending(d()) > 0) {
      XEvent event;
      XNextEvent(d(), &event);
      switch (event.type) {
        case PropertyNotify:
          if (event.xproperty.window == root && event.xproperty.atom == net_active_window_) active_.known = false;
          if (event.xproperty.atom == net_wm_window_type_)
            if (auto popup = popups_.find(event.xproperty.window); popup != popups_.end()) popup->second.typed = false;
          break;
        case MapNotify:
          if (event.xmap.event == root && event.xmap.override_redirect) popups_[event.xmap.window] = Popup{};
          break;
        case UnmapNotify:
          if (event.xunmap.event == root) popups_.erase(event.xunmap.window);
          break;
        case DestroyNotify:
          if (event.xdestroywindow.event == root) popups_.erase(event.xdestroywindow.window);
          break;
        case ReparentNotify:
          if (event.xreparent.event == root && event.xreparent.parent != root) popups_.erase(event.xreparent.window);
          break;
        case FocusIn:
        case FocusOut:
          // A keyboard grab began or ended: by another program (FocusOut)
          // or by the window's own, which GTK grabs to its top-level while a
          // menu is open (FocusIn); its menu gets the keys either way.
          if (event.xfocus.window == watched_) {
            if (event.xfocus.mode == NotifyGrab) keyboard_grabbed_ = true;
            else if (event.xfocus.mode == NotifyUngrab || event.xfocus.mode == NotifyNormal) keyboard_grabbed_ = false;
          }
          break;
        default:
          break;
      }
    }
  }

  // Hears of the keyboard grabs that take the keys from the foreground window:
  // the server tells every client that selects focus events on a window,
  // so the window's own program sees nothing of it.
  // Selected again at every change of _NET_ACTIVE_WINDOW, also for the same
  // id: a window of a program that has gone may have left its id to a new one.
  void watch_focus_of(Window window) {
    if (watched_ != None && watched_ != window) XSelectInput(d(), watched_, NoEventMask);  // gone: harmless error
    watched_ = window;
    keyboard_grabbed_ = false;
    if (watched_ != None) XSelectInput(d(), watched_, FocusChangeMask);
  }

  // The override-redirect windows already mapped when the connection opens.
  void find_mapped_popups() {
    popups_.clear();
    ErrorTrap trap(d());
    Window root_return = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d(), DefaultRootWindow(d()), &root_return, &parent, &children, &count)) return;
    std::unique_ptr<Window, x11::XFreeDeleter> owned(children);
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(d(), children[i], &attributes) && attributes.override_redirect &&
          attributes.map_state != IsUnmapped)
        popups_[children[i]] = Popup{};
    }
  }

  // Is the keyboard held away from `window` by a menu: a grab that took it
  // from the window, or a mapped menu of any program?
  bool keyboard_held_by_menu(WindowHandle window) {
    active_window();
    if (keyboard_grabbed_ && watched_ == window) return true;
    for (auto& [popup, kind] : popups_) {
      if (!kind.typed) {
        // Read once, and again only when the type changes.
        XSelectInput(d(), popup, PropertyChangeMask);
        const auto types = x11::read_property32(d(), popup, net_wm_window_type_, XA_ATOM);
        kind.typed = true;
        kind.menu = types && std::ranges::any_of(*types, [this](unsigned long type) {
                      return std::ranges::find(menu_types_, type) != menu_types_.end();
                    });
      }
      if (kind.menu) return true;
    }
    return false;
  }

  std::optional<WindowHandle> read_active_window() {
    auto active = x11::read_property32(d(), DefaultRootWindow(d()), net_active_window_, XA_WINDOW);
    if (!active || active->empty() || (*active)[0] == None) return std::nullopt;
    return static_cast<WindowHandle>((*active)[0]);
  }

  std::optional<ProcessId> process_of(Window window) {
    if (auto pid = x11::read_property32(d(), window, net_wm_pid_, XA_CARDINAL); pid && !pid->empty())
      return static_cast<ProcessId>((*pid)[0]);
    return pid_from_server(window);
  }

  // The X-Resource extension knows the process of the client that made the window.
  std::optional<ProcessId> pid_from_server(Window window) {
    const auto pid = x11::client_pid(d(), window);
    if (!pid) return std::nullopt;
    return static_cast<ProcessId>(*pid);
  }

  std::mutex mutex_;
  x11::DisplayPtr display_;
  Window own_window_ = None;
  // The last _NET_ACTIVE_WINDOW read and, once asked for, its process (kept
  // only when it could be told).
  struct ActiveWindow {
    bool known = false;
    std::optional<WindowHandle> window;
    std::optional<ProcessId> process;
  };
  ActiveWindow active_;
  // The foreground window whose focus events this connection hears, and
  // whether a grab has taken the keyboard from it.
  Window watched_ = None;
  bool keyboard_grabbed_ = false;
  // The mapped override-redirect children of the root (menus, tooltips, drag
  // icons, the window manager's own) and, once read, whether their type is a
  // menu's.
  struct Popup {
    bool typed = false;
    bool menu = false;
  };
  std::map<Window, Popup> popups_;
  std::vector<Atom> menu_types_;
  Atom net_active_window_ = None, net_wm_pid_ = None, wm_state_ = None, net_wm_window_type_ = None;
  x11::X11Clipboard clipboard_;
};

}  // namespace

std::shared_ptr<Desktop> make_system_desktop() { return std::make_shared<X11Desktop>(); }

}  // namespace murmel::platform
