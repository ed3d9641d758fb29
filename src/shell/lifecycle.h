// Tray, window and run-loop handlers, the single-instance callback and the
// playback-cache clean-up. Every handler runs on the main thread.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/run_event.h"
#include "lib/result.h"

namespace murmel {

Status show_main_window(const AppHandle& app);
void clean_playback_cache(const std::filesystem::path& data_folder);
// At exit: the text the program still serves on the clipboard (the old text
// put back after a paste) goes to a clipboard manager; when none takes it, a
// line on standard error says that it may go with the program.
void hand_over_clipboard_at_exit();
// The clean-up of every exit request, whatever raised it (the tray's "quit",
// the session's end, the end of the headless host's input), in both hosts:
// the exit line, the playback cache of the effective data folder, the
// clipboard's hand-over. The framework then withdraws what it showed (the
// tray item) and ends the process.
void clean_up_at_exit(const AppHandle& app);

void on_tray_menu_event(const AppHandle& app, const std::string& item_id);
void on_tray_icon_event(const AppHandle& app, const TrayIconEvent& event);
void on_run_event(const AppHandle& app, RunEvent& event);
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);
void make_overlay_non_activating(Window& window);

}  // namespace murmel
