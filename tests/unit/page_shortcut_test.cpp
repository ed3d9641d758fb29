/*
 * Checks the shortcuts of pages in two steps: parse_page_shortcut turns a text into a shortcut or
 * an error, and page_shortcut_fires compares the result with the held keys and the key that went
 * down.
 */
#include <gtest/gtest.h>

#include "framework/plugins/page_shortcut.h"

namespace murmel {
namespace {

namespace keys = platform::keys;
using platform::KeyId;

TEST(PageShortcut, FiresOnExactlyItsModifiersAndKey) {
  struct Case {
    const char* text;
    std::set<KeyId> held;
    KeyId key;
    bool fires;
  };
  const KeyId k = keys::letter('K');
  // The held modifiers must be exactly those of the text. F1 has none, so it fires alone and not
  // with Alt. Here the held set leaves out the key itself.
  const Case cases[] = {
      {"Alt+K", {keys::ALT}, k, true},
      {"alt + k", {keys::ALT_GR}, k, true},                          // either side, any case, spaces
      {"Alt+K", {keys::ALT, keys::SHIFT_LEFT}, k, false},            // an extra modifier
      {"Alt+K", {}, k, false},
      {"Alt+K", {keys::ALT}, keys::letter('J'), false},
      {"CommandOrControl+Shift+KeyK", {keys::CONTROL_RIGHT, keys::SHIFT_LEFT}, k, true},
      {"Super+Space", {keys::META_LEFT}, keys::SPACE, true},
      {"Ctrl+Digit7", {keys::CONTROL_LEFT}, KeyId{'7'}, true},
      {"Shift+F12", {keys::SHIFT_RIGHT}, KeyId{123}, true},
      {"F1", {}, KeyId{112}, true},
      {"F1", {keys::ALT}, KeyId{112}, false},
  };
  for (const auto& c : cases) {
    auto s = parse_page_shortcut(c.text);
    // Stops the test on a refused text, since the next line dereferences the result.
    ASSERT_TRUE(s) << c.text << ": " << s.error();
    EXPECT_EQ(page_shortcut_fires(*s, c.held, c.key), c.fires) << c.text;
  }
}

// The message repeats the whole text as given, then names the part that failed.
TEST(PageShortcut, UnreadableTextsAreRefusedWithTheReason) {
  EXPECT_EQ(parse_page_shortcut("Hyper+K").error(), "invalid shortcut Hyper+K: unknown modifier Hyper");
  EXPECT_EQ(parse_page_shortcut("Alt+").error(), "invalid shortcut Alt+: no key");
  EXPECT_EQ(parse_page_shortcut("").error(), "invalid shortcut : no key");
  EXPECT_EQ(parse_page_shortcut("Alt+F25").error(), "invalid shortcut Alt+F25: unknown key F25");
  EXPECT_EQ(parse_page_shortcut("Ctrl+Enter").error(), "invalid shortcut Ctrl+Enter: unknown key Enter");
}

}  // namespace
}  // namespace murmel
