// Synthesised keys through SendInput. The key for a character is the one that
// types it on the calling thread's keyboard layout (VkKeyScanExW); only that
// key is pressed, its shift state is not added.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/folders.h"
#include "platform/windows/desktop_parts.h"

namespace murmel::platform::win32 {
namespace {

// Presses and releases keys, remembering in held_ what is still down so that the destructor can
// let go of it, last pressed first.
class SendInputSimulator final : public KeySimulator {
 public:
  ~SendInputSimulator() override {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (void)send(*it, false);
  }

  Status press(SimKey key) override {
    auto vk = virtual_key(key);
    if (!vk) return fail(vk.error());
    if (auto sent = send(*vk, true); !sent) return sent;
    // Recorded only after the system took the event, so held_ never lists a key whose press
    // failed. Pressing a key twice records it twice, and each release removes one entry.
    held_.push_back(*vk);
    return {};
  }

  Status release(SimKey key) override {
    auto vk = virtual_key(key);
    if (!vk) return fail(vk.error());
    if (auto sent = send(*vk, false); !sent) return sent;
    if (auto it = std::find(held_.begin(), held_.end(), *vk); it != held_.end()) held_.erase(it);
    return {};
  }

  // If the release fails, the key stays in held_ and the destructor tries once more.
  Status tap(SimKey key) override {
    if (auto pressed = press(key); !pressed) return pressed;
    return release(key);
  }

 private:
  static Result<WORD> virtual_key(SimKey key) {
    if (key.control) return static_cast<WORD>(VK_CONTROL);
    // A character beyond 0xFFFF does not fit one wchar_t, and the cast below would cut it to a
    // different character.
    if (key.character > 0xFFFF) return fail("no key types this character on the current keyboard layout");
    const SHORT scan = VkKeyScanExW(static_cast<wchar_t>(key.character), GetKeyboardLayout(0));
    if (scan == -1) return fail("no key types this character on the current keyboard layout");
    // The low byte is the key and the high byte the shift state. On a US layout 'A' gives 0x0141,
    // which becomes key 0x41, the same as for 'a'. The test for -1 must come first, as the mask
    // would turn it into 0xFF.
    return static_cast<WORD>(scan & 0xFF);
  }

  static Status send(WORD vk, bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    if (SendInput(1, &input, sizeof input) != 1) {
      return fail("the system refused the simulated key event: " + os_error_text(static_cast<int>(GetLastError())));
    }
    return {};
  }

  std::vector<WORD> held_;
};

}  // namespace

Result<std::unique_ptr<KeySimulator>> make_send_input_simulator() {
  return std::unique_ptr<KeySimulator>(new SendInputSimulator());
}

}  // namespace murmel::platform::win32
