#include "platform/keyboard_hook.h"

namespace murmel::platform {

std::string key_name(KeyId key) {
  const unsigned vk = key.vk;
  if (vk >= 'A' && vk <= 'Z') return std::string("Key") + static_cast<char>(vk);
  if (vk >= '0' && vk <= '9') return std::string("Num") + static_cast<char>(vk);
  if (vk >= 112 && vk <= 135) return "F" + std::to_string(vk - 111);
  switch (vk) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Return";
    case 20: return "CapsLock";
    case 27: return "Escape";
    case 32: return "Space";
    case 33: return "PageUp";
    case 34: return "PageDown";
    case 35: return "End";
    case 36: return "Home";
    case 37: return "LeftArrow";
    case 38: return "UpArrow";
    case 39: return "RightArrow";
    case 40: return "DownArrow";
    case 45: return "Insert";
    case 46: return "Delete";
    case 91: return "MetaLeft";
    case 92: return "MetaRight";
    case 160: return "ShiftLeft";
    case 161: return "ShiftRight";
    case 162: return "ControlLeft";
    case 163: return "ControlRight";
    case 164: return "Alt";
    case 165: return "AltGr";
    default: return "Unknown(" + std::to_string(vk) + ")";
  }
}

}  // namespace murmel::platform
