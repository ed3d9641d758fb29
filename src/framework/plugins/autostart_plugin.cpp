// "autostart": start at login (platform/autostart.h) with the launch
// arguments (["--silent"]).
//
// | command    | arguments | result                                            |
// |------------|-----------|---------------------------------------------------|
// | enable     | {}        | null; writes the entry (replacing an older one)   |
// | disable    | {}        | null; removes the entry (none there is no error)  |
// | is_enabled | {}        | bool: the entry is there and enabled              |
#include "context/app_info.h"
#include "framework/plugins/registry.h"
#include "platform/autostart.h"
#include "platform/folders.h"

namespace murmel {

namespace {

Result<Json> autostart_command(PluginContext& ctx, const PluginRequest& req) {
  platform::AutostartEntry entry{APP_IDENTIFIER, APP_NAME, std::string(APP_NAME) + " voice typing", {},
                                 ctx.autostart_args};
  if (req.command == "enable") {
    auto program = platform::program_path();
    if (!program) return fail("cannot find the program's own path");
    entry.program = *program;
    if (auto done = platform::enable_autostart(entry); !done) return fail(done.error());
    return Json(nullptr);
  }
  if (req.command == "disable") {
    if (auto done = platform::disable_autostart(entry); !done) return fail(done.error());
    return Json(nullptr);
  }
  return Json(platform::autostart_enabled(entry));  // is_enabled
}

}  // namespace

void register_autostart_plugin(PluginContext& ctx) {
  for (const char* c : {"enable", "disable", "is_enabled"})
    register_plugin_handler(ctx, std::string("plugin:autostart|") + c, task_handler(autostart_command));
}

}  // namespace murmel
