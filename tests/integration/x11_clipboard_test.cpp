// The clipboard owner on the real X server: the text targets it serves to
// other programs, and what becomes of its text when the program exits.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "../support/recording_app.h"
#include "platform/desktop.h"
#include "shell/lifecycle.h"

#include <X11/Xatom.h>  // last: Xlib defines Status as a macro
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;

// An atom's name for a failure message (Xlib's copy is freed here).
std::string atom_name(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  std::string copy = name ? name : "?";
  if (name) XFree(name);
  return copy;
}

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
  bool wait_event(int type, XEvent& event, std::chrono::milliseconds timeout = 2000ms) {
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

// The text a Converted of type STRING, COMPOUND_TEXT or UTF8_STRING holds.
std::optional<std::string> decoded(Display* display, const Converted& value) {
  XTextProperty property{};
  property.value = reinterpret_cast<unsigned char*>(const_cast<char*>(value.bytes.data()));
  property.encoding = value.type;
  property.format = 8;
  property.nitems = value.bytes.size();
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) != Success || count != 1) return std::nullopt;
  std::string text = list[0];
  XFreeStringList(list);
  return text;
}

std::vector<Atom> atoms_of(const Converted& value) {
  const auto* items = reinterpret_cast<const long*>(value.bytes.data());
  return std::vector<Atom>(items, items + value.bytes.size() / sizeof(long));
}

TEST(X11Clipboard, ServesTheTextTargetsOfAnyTextOwner) {
  auto owner = platform::make_system_desktop();
  Requestor requestor;
  ASSERT_TRUE(requestor.display);
  Display* d = requestor.display;
  const Atom utf8 = requestor.atom("UTF8_STRING"), compound = requestor.atom("COMPOUND_TEXT"),
             text = requestor.atom("TEXT"), plain = requestor.atom("text/plain");

  struct Case {
    std::string text;
    Atom target;
    std::optional<Atom> type;  // nothing: refused
  };
  const Case cases[] = {
      {"naïve café", XA_STRING, XA_STRING},
      {"naïve café", text, XA_STRING},
      {"naïve café", compound, compound},
      {"naïve café", utf8, utf8},
      // Beyond Latin-1 there is no STRING; TEXT picks a form that holds it.
      {"你好 ✓", XA_STRING, std::nullopt},
      {"你好 ✓", utf8, utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " as " + atom_name(d, c.target));
    ASSERT_TRUE(owner->set_clipboard_text(c.text));
    const auto got = requestor.convert(c.target);
    if (!c.type) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->type, *c.type);
    EXPECT_EQ(decoded(d, *got), c.text);
  }

  const auto any_text = requestor.convert(text);
  ASSERT_TRUE(any_text);
  EXPECT_EQ(decoded(d, *any_text), "你好 ✓");

  // text/plain names no charset: ASCII, with GTK's escapes for the rest.
  const auto ascii = requestor.convert(plain);
  ASSERT_TRUE(ascii);
  EXPECT_EQ(ascii->type, plain);
  EXPECT_EQ(ascii->bytes, "\\u4F60\\u597D \\u2713");

  const auto targets = requestor.convert(requestor.atom("TARGETS"));
  ASSERT_TRUE(targets);
  const auto offered = atoms_of(*targets);
  for (Atom wanted : {utf8, compound, text, Atom(XA_STRING), plain, requestor.atom("text/plain;charset=utf-8"),
                      requestor.atom("MULTIPLE")})
    EXPECT_NE(std::find(offered.begin(), offered.end(), wanted), offered.end()) << atom_name(d, wanted);

  // MULTIPLE converts each pair; a pair that cannot be served gets None.
  const Atom p1 = requestor.atom("_TEST_P1"), p2 = requestor.atom("_TEST_P2"), pairs = requestor.atom("_TEST_PAIRS");
  const long asked[] = {static_cast<long>(utf8), static_cast<long>(p1), XA_STRING, static_cast<long>(p2)};
  XChangeProperty(d, requestor.window, pairs, requestor.atom("ATOM_PAIR"), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(asked), 4);
  const auto multiple = requestor.convert(requestor.atom("MULTIPLE"), pairs);
  ASSERT_TRUE(multiple);
  EXPECT_EQ(atoms_of(*multiple), (std::vector<Atom>{utf8, p1, XA_STRING, None}));
  const auto first = requestor.read_property(p1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, "你好 ✓");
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

std::string exit_and_capture_stderr() {
  auto app = std::make_shared<testing::RecordingApp>();
  RunEvent exit = ExitRequested{0};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  on_run_event(app, exit);
  ::testing::internal::GetCapturedStdout();
  return ::testing::internal::GetCapturedStderr();
}

// The program's own clipboard service, as the paste leaves it: the owner of
// the old text put back.
TEST(X11Clipboard, AtExitTheTextGoesToAClipboardManagerOrTheUserIsTold) {
  auto desktop = platform::desktop();
  Requestor reader;
  ASSERT_TRUE(reader.display);

  ASSERT_TRUE(desktop->set_clipboard_text("no manager ✓"));
  EXPECT_EQ(exit_and_capture_stderr(),
            "No clipboard manager is running: the clipboard's text goes with this program.\n");

  TestClipboardManager manager;
  ASSERT_TRUE(desktop->set_clipboard_text("kept after exit ✓"));
  EXPECT_EQ(exit_and_capture_stderr(), "");
  EXPECT_EQ(manager.saves(), 1);
  EXPECT_EQ(XGetSelectionOwner(reader.display, reader.atom("CLIPBOARD")), manager.window());
  const auto kept = reader.convert(reader.atom("UTF8_STRING"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->bytes, "kept after exit ✓");

  // The manager owns the text now: nothing more to hand over, nothing said.
  EXPECT_EQ(exit_and_capture_stderr(), "");
  EXPECT_EQ(manager.saves(), 1);
}

}  // namespace
}  // namespace murmel
