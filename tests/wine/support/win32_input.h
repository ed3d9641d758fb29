// Helpers of the Wine tests: injected keys and a message pump.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>

namespace murmel::wine_test {

// How long a test waits for a window, a focus change or a key to arrive: the
// wait ends as soon as it has, and two busy cores may take this long.
inline constexpr std::chrono::seconds READY_LIMIT{60};

inline void send_key(WORD vk, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
}

inline void tap_key(WORD vk) {
  send_key(vk, true);
  send_key(vk, false);
}

// Serves this thread's windows until `done` holds or the time is up.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
  return true;
}

}  // namespace murmel::wine_test
