// The low-level keyboard hook under Wine: injected keys arrive with their
// virtual-key codes, in order, and still reach the focused control.
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/keyboard_hook.h"
#include "support/win32_input.h"

using namespace murmel::platform;
using namespace std::chrono_literals;
using murmel::wine_test::pump_until;
using murmel::wine_test::READY_LIMIT;
using murmel::wine_test::send_key;
using murmel::wine_test::tap_key;

namespace {

// Runs the keyboard hook on a thread of its own while the test thread injects keys. HookThread
// collects what the hook reports under a mutex and wakes the waiting test. A test first calls
// wait_installed, then sends its keys, then reads them with wait_events, which leaves the probe
// keys out.
constexpr WORD PROBE_KEY = VK_F24;  // a key nothing else reacts to

class HookThread {
 public:
  HookThread() {
    thread_ = std::thread([this] {
      thread_id_ = GetCurrentThreadId();
      ended_ = run_keyboard_hook([this](const KeyEvent& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
        changed_.notify_all();
      });
      std::lock_guard lock(mutex_);
      finished_ = true;
      changed_.notify_all();
    });
  }
  // Also covers a test that returns early from a failed ASSERT: a thread still joinable at
  // destruction would end the process.
  ~HookThread() { (void)stop(); }

  // The hook is in place once a probe key comes through.
  bool wait_installed() {
    const auto end = std::chrono::steady_clock::now() + READY_LIMIT;
    while (std::chrono::steady_clock::now() < end) {
      // Keys sent before the hook is in place are not reported, so the probe is repeated about
      // every 100 ms.
      tap_key(PROBE_KEY);
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, 100ms, [&] { return !events_.empty(); })) return true;
    }
    return false;
  }

  // The events after the probes, once `count` of them have come.
  std::vector<KeyEvent> wait_events(std::size_t count) {
    std::unique_lock lock(mutex_);
    // On a timeout the events so far are returned, and the caller's size check reports the
    // shortfall.
    changed_.wait_for(lock, READY_LIMIT, [&] { return without_probes().size() >= count; });
    return without_probes();
  }

  murmel::Status stop() {
    if (thread_.joinable()) {
      // Ending the wait: the hook returns success.
      while (!PostThreadMessageW(thread_id_, WM_QUIT, 0, 0)) Sleep(5);
      thread_.join();
    }
    // Read without the lock: after the join the hook thread can no longer write it. A second call
    // skips the join and returns the same status.
    return ended_;
  }

 private:
  // Locks nothing itself; callers hold mutex_. Several probes may have been sent, and late ones
  // can arrive among the test's own keys.
  std::vector<KeyEvent> without_probes() const {
    std::vector<KeyEvent> out;
    for (const auto& e : events_)
      if (e.key.vk != PROBE_KEY) out.push_back(e);
    return out;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KeyEvent> events_;
  bool finished_ = false;
  std::atomic<DWORD> thread_id_ = 0;
  murmel::Status ended_;
  std::thread thread_;
};

std::wstring text_of(HWND window) {
  wchar_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

}  // namespace

TEST(WindowsKeyboardHook, InjectedKeysArriveInOrderWithTheirCodes) {
  HookThread hook;
  ASSERT_TRUE(hook.wait_installed());

  send_key(VK_LMENU, true);
  send_key('S', true);
  send_key('S', false);
  send_key(VK_LMENU, false);
  send_key(VK_RCONTROL, true);
  send_key(VK_RCONTROL, false);

  const auto events = hook.wait_events(6);
  // 164 is VK_LMENU and 163 is VK_RCONTROL: the codes must name the left or right key, not plain
  // Alt or Ctrl.
  const std::vector<std::pair<KeyAction, std::uint16_t>> expected = {
      {KeyAction::Down, 164}, {KeyAction::Down, 'S'}, {KeyAction::Up, 'S'},
      {KeyAction::Up, 164},   {KeyAction::Down, 163}, {KeyAction::Up, 163}};
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(events[i].action, expected[i].first) << i;
    EXPECT_EQ(events[i].key.vk, expected[i].second) << i;
  }
  EXPECT_TRUE(hook.stop()) << "the end of the wait is no error";
}

TEST(WindowsKeyboardHook, KeysStillReachTheFocusedControl) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 80, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(edit, nullptr);
  SetForegroundWindow(edit);
  SetFocus(edit);
  // The edit belongs to this thread, so its messages are handled only while this thread pumps.
  pump_until([&] { return GetForegroundWindow() == edit; }, READY_LIMIT);

  HookThread hook;
  ASSERT_TRUE(hook.wait_installed());
  for (WORD vk : {'M', 'U', 'R'}) tap_key(vk);
  // Without Shift the letter keys type lower case, hence "mur" from 'M', 'U', 'R'.
  EXPECT_TRUE(pump_until([&] { return text_of(edit) == L"mur"; }, READY_LIMIT)) << "the edit holds something else";
  // Three taps make six events, a down and an up each.
  EXPECT_EQ(hook.wait_events(6).size(), 6u);
  DestroyWindow(edit);
}
