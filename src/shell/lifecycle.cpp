#include "shell/lifecycle.h"

#include <cstdio>
#include <system_error>

#include "lib/debug_path.h"
#include "lib/files.h"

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
  std::printf("Cleaning playback cache at: %s\n", debug_path(cache).c_str());
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(cache, ec);
}

}  // namespace murmel
