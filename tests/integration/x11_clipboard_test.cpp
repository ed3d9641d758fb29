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

#include "../support/x11_clipboard_peers.h"  // after our headers: Xlib defines Status as a macro

#include <X11/Xatom.h>  // last: Xlib defines Status as a macro
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace murmel {
namespace {

using namespace std::chrono_literals;
using testing::Converted;
using testing::Requestor;
using testing::TestClipboardManager;
using testing::atoms_of;

// An atom's name for a failure message (Xlib's copy is freed here).
std::string atom_name(Display* display, Atom atom) {
  char* name = XGetAtomName(display, atom);
  std::string copy = name ? name : "?";
  if (name) XFree(name);
  return copy;
}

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
            "No clipboard manager took the clipboard: its text may go with this program.\n");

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
