// The record of "shortcuts.json" and of the `shortcuts` cell.
#pragma once
#include <string>

namespace murmel {

struct Shortcuts {
  std::string record = "Alt+S";
  std::string capture = "Alt+D";
  bool operator==(const Shortcuts&) const = default;
};

Shortcuts default_shortcuts();

}  // namespace murmel
