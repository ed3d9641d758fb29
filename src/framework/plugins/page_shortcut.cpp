/*
 * Parses shortcut texts into four modifier flags and one key, and tests a key press against the
 * result. Parsing ignores case and spaces. It keeps no state: the caller supplies the set of held
 * keys for each test.
 */
#include "framework/plugins/page_shortcut.h"

#include <cctype>
#include <optional>
#include <vector>

namespace murmel {

namespace keys = platform::keys;
using platform::KeyId;

namespace {

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<KeyId> key_of(const std::string& word) {
  const std::string w = lower(word);
  auto one = [](char c) -> std::optional<KeyId> {
    if (std::isalpha(static_cast<unsigned char>(c))) return keys::letter(char(std::toupper(static_cast<unsigned char>(c))));
    // A digit's key id is its character code, so "7" gives 55.
    if (std::isdigit(static_cast<unsigned char>(c))) return KeyId{static_cast<std::uint16_t>(c)};
    return std::nullopt;
  };
  if (w.size() == 1) return one(w[0]);
  if (w.size() == 4 && w.starts_with("key") && std::isalpha(static_cast<unsigned char>(w[3]))) return one(w[3]);
  if (w.size() == 6 && w.starts_with("digit") && std::isdigit(static_cast<unsigned char>(w[5]))) return one(w[5]);
  if (w == "space") return keys::SPACE;
  // A lone "f" was already taken as the letter above, so at least one digit follows here.
  if (w.size() >= 2 && w.size() <= 3 && w[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(w[i]))) return std::nullopt;
      n = n * 10 + (w[i] - '0');
    }
    // F1 to F24 map to 112 to 135: "F5" gives 111 + 5 = 116. Numbers outside that range, such as
    // F0 or F25, are unknown keys.
    if (n >= 1 && n <= 24) return KeyId{static_cast<std::uint16_t>(111 + n)};
  }
  return std::nullopt;
}

bool held(const std::set<KeyId>& pressed, KeyId a, KeyId b) { return pressed.contains(a) || pressed.contains(b); }

}  // namespace

Result<PageShortcut> parse_page_shortcut(const std::string& text) {
  // Starts with one empty part, so `parts.back()` is valid even for an empty text. "Ctrl + Shift +
  // K" splits into "Ctrl", "Shift" and "K".
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '+') parts.emplace_back();
    else if (!std::isspace(static_cast<unsigned char>(c))) parts.back() += c;
  }
  auto invalid = [&](const std::string& why) { return fail("invalid shortcut " + text + ": " + why); };
  PageShortcut s;
  // Everything but the last part must be a modifier; repeating one changes nothing.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "ctrl" || m == "control" || m == "commandorcontrol" || m == "cmdorctrl" || m == "cmdorcontrol" ||
        m == "command" || m == "cmd")
      s.ctrl = true;
    else if (m == "alt" || m == "option") s.alt = true;
    else if (m == "shift") s.shift = true;
    else if (m == "super" || m == "meta" || m == "win") s.super = true;
    else return invalid("unknown modifier " + parts[i]);
  }
  // Reached by an empty text and by one ending in a plus, such as "Ctrl+".
  if (parts.back().empty()) return invalid("no key");
  auto key = key_of(parts.back());
  if (!key) return invalid("unknown key " + parts.back());
  s.key = *key;
  return s;
}

// Compares each flag for equality, so an extra modifier blocks the shortcut: Ctrl+K does not fire
// while Shift is down. Other held keys are not looked at.
bool page_shortcut_fires(const PageShortcut& s, const std::set<KeyId>& pressed, KeyId key) {
  return key == s.key && s.ctrl == held(pressed, keys::CONTROL_LEFT, keys::CONTROL_RIGHT) &&
         s.alt == held(pressed, keys::ALT, keys::ALT_GR) && s.shift == held(pressed, keys::SHIFT_LEFT, keys::SHIFT_RIGHT) &&
         s.super == held(pressed, keys::META_LEFT, keys::META_RIGHT);
}

}  // namespace murmel
