#include "shell/data_folders.h"

#include <system_error>

#include "lib/utf8.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace murmel {

namespace fs = std::filesystem;

fs::path resolve_app_data_dir() {
  auto roaming = platform::roaming_app_data_dir();
  if (!roaming) return fs::path("data");
  fs::path dir = *roaming / APP_IDENTIFIER;
  // Entries, settings and recordings are private: the folder is owner-only.
  if (!metadata_readable(dir)) (void)platform::create_directories(dir, Access::OwnerOnly);
  return dir;  // a failure shows later, where the folder is used
}

void restrict_private_data(const fs::path& app_data_dir, const fs::path& data_folder) {
  (void)platform::restrict_to_owner(app_data_dir);
  (void)platform::restrict_to_owner(app_data_dir / "settings.json");
  for (const char* sub : {"data", "recordings"}) {
    const fs::path folder = data_folder / sub;
    if (!platform::restrict_to_owner(folder)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      (void)platform::restrict_to_owner(it->path());  // links and others' files are left alone
  }
}

fs::path effective_data_dir(AppState& state) {
  auto guard = state.data_path.lock_or_die();
  if (*guard) return path_from_text(**guard);
  return state.app_data_dir;
}

fs::path find_models_dir() {
  auto exe = platform::program_path();
  if (!exe || !exe->has_parent_path()) return fs::path("models");
  const fs::path folder = exe->parent_path();
  // A development build runs from the build tree: its models lie in the source tree.
  if (path_text(folder).find(platform::DEV_BUILD_MARKER) != std::string::npos) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (!ec) return cwd / platform::DEV_MODELS_FOLDER;
  }
  return folder / "models";
}

}  // namespace murmel
