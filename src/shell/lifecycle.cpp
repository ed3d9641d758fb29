/*
 * Connects tray, window and run-loop events to the main window and to the clean-up at exit.
 * Closing the main window only hides it, so the program runs on until an exit is requested, for
 * instance by the tray's "quit". That request arrives in on_run_event, which clears the playback
 * cache and hands over the clipboard. A handler that finds no main window leaves that step out.
 */
#include "shell/lifecycle.h"

#include <cstdio>
#include <system_error>

#include "lib/console.h"
#include "lib/debug_path.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "shell/data_folders.h"

namespace murmel {

namespace fs = std::filesystem;

Status show_main_window(const AppHandle& app) {
  WindowRef main = app->get_window("main");
  if (!main) return {};
  if (auto shown = main->show(); !shown) return shown;
  return main->set_focus();
}

void clean_playback_cache(const fs::path& data_folder) {
  const fs::path cache = data_folder / "playback_cache";
  if (!metadata_readable(cache)) return;
  print_line("Cleaning playback cache at: " + debug_path(cache));
  // The error_code overload does not throw on a file system error, so a file that can't be deleted
  // does not stop the exit.
  std::error_code ec;
  fs::remove_all(cache, ec);
}

void hand_over_clipboard_at_exit() {
  const char* line = nullptr;
  switch (platform::desktop()->hand_over_clipboard()) {
    case platform::ClipboardHandOver::NoManager:
      line = "No clipboard manager took the clipboard: its text may go with this program.";
      break;
    case platform::ClipboardHandOver::NotTaken:
      line = "The clipboard manager did not take the clipboard's text: it may go with this program.";
      break;
    // These two outcomes need no warning and return here; the other two leave the switch with line
    // set.
    case platform::ClipboardHandOver::NothingOwned:
    case platform::ClipboardHandOver::HandedOver:
      return;
  }
  print_error_line(line);
}

void clean_up_at_exit(const AppHandle& app) {
  print_line("App exiting, cleaning up...");
  // The folder comes from the state, so without one the cache is left alone; the clipboard is
  // handed over either way.
  if (AppStateRef state = app->state<AppState>()) clean_playback_cache(effective_data_dir(*state));
  hand_over_clipboard_at_exit();
}

void on_tray_menu_event(const AppHandle& app, const std::string& item_id) {
  if (item_id == "quit") {
    print_line("Quit menu item clicked");
    app->exit(0);
  } else if (item_id == "show") {
    print_line("Show menu item clicked");
    if (WindowRef main = app->get_window("main")) {
      (void)main->show();
      (void)main->set_focus();
    }
  }
}

void on_tray_icon_event(const AppHandle& app, const TrayIconEvent& event) {
  const auto* click = std::get_if<TrayClick>(&event);
  // Acting only on the button's release keeps one click, which has a press and a release, from
  // being handled twice.
  if (!click || click->button != MouseButton::Left || click->state != ButtonState::Up) return;
  print_line("Tray icon left clicked");
  if (WindowRef main = app->get_window("main")) {
    (void)main->unminimize();
    (void)main->show();
    (void)main->set_focus();
  }
}

void on_run_event(const AppHandle& app, RunEvent& event) {
  if (std::holds_alternative<ExitRequested>(event)) {
    clean_up_at_exit(app);
    return;
  }
  if (auto* close = std::get_if<CloseRequested>(&event); close && close->label == "main") {
    // The close has to be prevented for the window to live on, so that the tray or a second
    // instance can show it again.
    close->prevent_close();
    if (WindowRef main = app->get_window("main")) (void)main->hide();
  }
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>&, const std::string&) {
  print_line("Single instance triggered");
  if (WindowRef main = app->get_window("main")) {
    (void)main->show();
    (void)main->set_focus();
  }
}

void make_overlay_non_activating(Window& window) {
  const auto handle = window.native_handle();
  if (!handle) return;
  if (!window.make_non_activating()) return;
  print_line("Applied WS_EX_NOACTIVATE to overlay window");
}

}  // namespace murmel
