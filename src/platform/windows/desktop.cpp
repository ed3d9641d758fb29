// The desktop service on Win32: the foreground window and its thread's focus
// (GetForegroundWindow, GetWindowThreadProcessId, GetGUIThreadInfo, whose
// menu flags say that a menu holds the keyboard), input
// sharing and activation (AttachThreadInput, SetForegroundWindow), with the
// clipboard and the key simulator of their own files.
#include "platform/desktop.h"

#include <windows.h>

#include "platform/windows/desktop_parts.h"

namespace murmel::platform {
namespace {

HWND hwnd_of(WindowHandle window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window)); }

DWORD thread_of(WindowHandle window) { return GetWindowThreadProcessId(hwnd_of(window), nullptr); }

class Win32Desktop final : public Desktop {
 public:
  std::optional<WindowHandle> foreground_window() override {
    HWND h = GetForegroundWindow();
    if (!h) return std::nullopt;
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(h));
  }

  std::optional<ProcessId> window_process(WindowHandle window) override {
    DWORD process = 0;
    if (GetWindowThreadProcessId(hwnd_of(window), &process) == 0) return std::nullopt;
    return static_cast<ProcessId>(process);
  }

  ProcessId own_process() override { return static_cast<ProcessId>(GetCurrentProcessId()); }

  std::optional<bool> has_focused_control(WindowHandle window) override {
    const DWORD thread = thread_of(window);
    if (thread == 0) return std::nullopt;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;  // 72 on x86-64
    if (!GetGUIThreadInfo(thread, &info)) return std::nullopt;
    // A menu holds the keyboard: the keys, Ctrl+V too, go to the menu and
    // not to the control that keeps the focus beneath it.
    if (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) return false;
    return info.hwndFocus != nullptr || info.hwndCaret != nullptr;
  }

  bool window_on_calling_thread(WindowHandle window) override { return thread_of(window) == GetCurrentThreadId(); }

  void attach_input(WindowHandle window, bool attach) override {
    AttachThreadInput(GetCurrentThreadId(), thread_of(window), attach ? TRUE : FALSE);
  }

  bool bring_to_front(WindowHandle window) override { return SetForegroundWindow(hwnd_of(window)) != FALSE; }

  Result<std::string> clipboard_text() override { return win32::read_clipboard_text(); }
  Status set_clipboard_text(const std::string& text) override { return win32::write_clipboard_text(text); }
  // The system copied the text when it was set and keeps it after we exit.
  ClipboardHandOver hand_over_clipboard() override { return ClipboardHandOver::HandedOver; }

  // The system copies the text when it is set: no request tells who pasted it.
  void watch_paste() override {}
  std::optional<bool> paste_taken() override { return std::nullopt; }

  std::string key_simulator_name() override { return "SendInput"; }
  Result<std::unique_ptr<KeySimulator>> make_key_simulator() override { return win32::make_send_input_simulator(); }

  void sleep_ms(int ms) override { Sleep(static_cast<DWORD>(ms)); }
};

static_assert(sizeof(GUITHREADINFO) == 72);

}  // namespace

std::shared_ptr<Desktop> make_system_desktop() { return std::make_shared<Win32Desktop>(); }

}  // namespace murmel::platform
