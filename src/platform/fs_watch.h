// Watching files and folders for the fs plugin (inotify on Linux). A watch
// reports on its own thread until it is destroyed; the destructor stops and
// joins that thread.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/result.h"

namespace murmel {

struct FsWatch;  // one watch; the pages hold it as a resource

// kind: "create", "modify", "remove" or "rename"; the paths it touched.
using FsWatchCallback = std::function<void(const std::string& kind, const std::vector<std::string>& paths)>;

// Watches the paths (and, when recursive, the folders below them that exist now).
Result<std::shared_ptr<FsWatch>> start_fs_watch(const std::vector<std::filesystem::path>& paths, bool recursive);
// Starts reporting; call once.
void run_fs_watch(const std::shared_ptr<FsWatch>& watch, FsWatchCallback callback);

}  // namespace murmel
