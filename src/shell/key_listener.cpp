/*
 * Turns global key events into recording and capture requests. run_key_listener builds the state
 * and passes each hook event to on_key_event, which keeps the set of held keys and compares every
 * key-down with the two configured shortcuts. A match is emitted to the app as an event; a stop
 * key pressed during a recording clears the shared flag directly. The shortcut texts are parsed
 * afresh on each key-down, so a changed shortcut works from the next press.
 */
#include "shell/key_listener.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/console.h"

namespace murmel {
namespace {

namespace keys = platform::keys;

constexpr std::array<KeyId, 3> STOP_KEYS{keys::BACKSPACE, keys::DELETE_KEY, keys::SPACE};
constexpr std::string_view SHORTCUT_LETTERS = "qwerasdfzxcv";

// Holding either key satisfies the word, so the left and right variants count alike.
struct ModifierWord {
  std::string_view word;
  KeyId first, second;
};
constexpr std::array<ModifierWord, 7> SHORTCUT_MODIFIERS{{
    {"alt", keys::ALT, keys::ALT_GR},
    {"ctrl", keys::CONTROL_LEFT, keys::CONTROL_RIGHT},
    {"control", keys::CONTROL_LEFT, keys::CONTROL_RIGHT},
    {"shift", keys::SHIFT_LEFT, keys::SHIFT_RIGHT},
    {"meta", keys::META_LEFT, keys::META_RIGHT},
    {"win", keys::META_LEFT, keys::META_RIGHT},
    {"cmd", keys::META_LEFT, keys::META_RIGHT},
}};

// One UTF-8 sequence at the start of s: its code point and length; a broken
// sequence counts as one byte that is no white space.
std::pair<char32_t, std::size_t> decode_front(std::string_view s) {
  const auto b = static_cast<unsigned char>(s[0]);
  // The high bits of the lead byte give the length: 0xE3 >> 4 is 0xE, so three bytes. A
  // continuation byte in this place gives 0 and is treated as broken.
  const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > s.size()) return {0xFFFD, 1};
  // The mask keeps the lead byte's payload bits, and each continuation byte then adds six. For E3
  // 80 80 the mask is 0x7F >> 3 = 0x0F, the start value 3, and two shifts by six give U+3000.
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, len};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    auto [cp, len] = decode_front(s);
    if (!is_white_space(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // UTF-8 can't be decoded backwards, so step back over at most three continuation bytes to
    // where the last character may start.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto [cp, len] = decode_front(s.substr(start));
    // The sequence must end exactly at the end of the text. With a space followed by a stray 0x80,
    // decoding gives length 1 of 2 bytes, and nothing is cut.
    if (start + len != s.size() || !is_white_space(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

// The word lower-cased for comparison with the ASCII key words. Full
// lower-casing yields ASCII from only two non-ASCII letters: U+212A KELVIN
// SIGN ("k") and U+0130 ("i" plus a combining dot, never ASCII as a whole).
// So the ASCII letters and the Kelvin sign are mapped; every other non-ASCII
// character stays and keeps the word from matching, as its lower case would.
std::string lower_for_match(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    auto [cp, len] = decode_front(word.substr(i));
    if (cp == 0x212A) {
      out.push_back('k');
    } else if (cp >= 'A' && cp <= 'Z') {
      out.push_back(static_cast<char>(cp - 'A' + 'a'));
    } else {
      out.append(word.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Empty parts are kept: "Alt+" gives "Alt" and an empty part, while text without a plus sign gives
// one part.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    parts.push_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

bool is_stop_key(KeyId key) {
  for (KeyId stop : STOP_KEYS)
    if (stop == key) return true;
  return false;
}

}  // namespace

// Accepts exactly one modifier and one key, so "Ctrl+Shift+A" with its three parts never fires.
// Further keys held at the same time do not prevent a match.
bool shortcut_matches(const std::set<KeyId>& pressed, KeyId key, std::string_view text) {
  const auto parts = split_plus(text);
  if (parts.size() != 2) return false;
  const std::string modifier = lower_for_match(trim_white_space(parts[0]));
  const std::string key_word = lower_for_match(trim_white_space(parts[1]));

  bool modifier_held = false;
  bool modifier_known = false;
  for (const auto& m : SHORTCUT_MODIFIERS) {
    if (m.word != modifier) continue;
    modifier_known = true;
    modifier_held = pressed.contains(m.first) || pressed.contains(m.second);
  }
  if (!modifier_known || !modifier_held) return false;

  if (key == keys::SPACE) return key_word == "space";
  for (char letter : SHORTCUT_LETTERS) {
    // The table is lower case like key_word, but keys::letter is called with the capital: 's' -
    // 'a' + 'A' is 'S'.
    if (key == keys::letter(static_cast<char>(letter - 'a' + 'A')))
      return key_word.size() == 1 && key_word[0] == letter;
  }
  return false;
}

void on_key_event(KeyListenerState& listener, const platform::KeyEvent& event) {
  if (event.action == platform::KeyAction::Up) {
    listener.pressed_keys.erase(event.key);
    return;
  }
  listener.pressed_keys.insert(event.key);

  // Both texts are copied so that the lock is released before anything is emitted. A poisoned cell
  // leaves them empty; empty text has only one part and matches nothing, while the stop keys go on
  // working.
  std::string record, capture;
  if (auto cell = listener.shortcuts->lock()) {
    record = (*cell)->record;
    capture = (*cell)->capture;
  }
  if (shortcut_matches(listener.pressed_keys, event.key, record))
    listener.app->emit("request-toggle-recording", Json(nullptr));
  if (shortcut_matches(listener.pressed_keys, event.key, capture))
    listener.app->emit("global-shortcut", Json("capture-selection"));

  if (is_stop_key(event.key) && listener.state->is_recording->load()) {
    print_line("Stop key pressed (" + platform::key_name(event.key) + "). Stopping recording...");
    listener.state->is_recording->store(false);
    listener.app->emit("recording-state-changed", Json(false));
  }
}

void run_key_listener(AppHandle app, Shared<Shortcuts> shortcuts, AppStateRef state) {
  KeyListenerState listener{std::move(app), {}, std::move(shortcuts), std::move(state)};
  // The callback refers to the local listener, which stays alive because this call blocks for as
  // long as the hook runs.
  const Status ended = platform::run_keyboard_hook(
      [&listener](const platform::KeyEvent& event) { on_key_event(listener, event); });
  if (!ended) {
    print_error_line("Global key listener error: " + ended.error());
  }
}

}  // namespace murmel
