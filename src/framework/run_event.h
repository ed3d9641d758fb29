// What the window framework reports to the application: run-loop events and
// tray icon events. Delivered on the main thread.
#pragma once
#include <string>
#include <variant>

namespace murmel {

struct ExitRequested {
  int code = 0;
};

// A window's close button or the window manager asked to close it. The
// handler may prevent the close; otherwise the window is destroyed.
struct CloseRequested {
  std::string label;
  bool prevented = false;
  void prevent_close() { prevented = true; }
};

using RunEvent = std::variant<ExitRequested, CloseRequested>;

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

struct TrayClick {
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

struct TrayEnter {};

using TrayIconEvent = std::variant<TrayClick, TrayEnter>;

}  // namespace murmel
