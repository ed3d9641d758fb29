// The application's tray icon with its menu. Implemented by the backend the
// build picks (framework/gtk on Linux, framework/win32 on Windows). Main thread
// only.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "context/app_config.h"
#include "framework/run_event.h"
#include "lib/result.h"

namespace murmel {

struct TrayMenuItem {
  std::string id;
  std::string text;
};

struct TrayConfig {
  std::string id;                  // the item's name for the desktop's tray host
  std::vector<TrayMenuItem> menu;  // display order
  Icon icon;
  std::function<void(const std::string& id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// Shows the tray icon for the life of the process.
Status build_tray(TrayConfig config);

}  // namespace murmel
