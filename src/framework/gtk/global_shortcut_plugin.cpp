// "global-shortcut": shortcuts the pages register. The back end's own
// shortcuts come from its keyboard hook, not from here. Presses are seen
// through a keyboard hook of this plugin's own (XInput2 raw events, started
// with the first registration); keys are never grabbed, so the application
// in front still gets them. Shortcuts are modifiers and one key
// ("CommandOrControl+Shift+K", see framework/plugins/page_shortcut.h); one
// that cannot be read is refused.
//
// | command       | arguments                       | result                                        |
// |---------------|---------------------------------|-----------------------------------------------|
// | register      | {shortcuts: [text], handler?}   | null; a shortcut registered already is an     |
// |               | (or {shortcut: text, handler?}) | error and registers none of the list          |
// | unregister    | {shortcuts: [text]}             | null; unknown shortcuts are ignored           |
// |               | (or {shortcut: text})           |                                               |
// | is_registered | {shortcut}                      | boolean                                       |
//
// The handler (a page callback of the registering window) gets {shortcut, id,
// state: "Pressed"} when the shortcut fires and {..., state: "Released"} when
// its key goes up.
#include <cstdio>
#include <map>
#include <set>

#include "framework/gtk/shell.h"
#include "framework/gtk/shell_plugins.h"
#include "framework/plugins/page_shortcut.h"
#include "framework/plugins/plugin_args.h"
#include "lib/console.h"
#include "platform/keyboard_hook.h"
#include "platform/threads.h"

namespace murmel::gtk {

namespace {

struct Registration {
  PageShortcut keys;
  std::uint64_t id;
  std::optional<std::uint64_t> handler;
  std::string window;
  bool down = false;  // fired, its key not yet released
};

struct Shortcuts {
  std::mutex mutex;
  std::map<std::string, Registration> registered;
  std::uint64_t next_id = 1;
  bool hook_started = false;
};

void start_hook(const std::shared_ptr<Shortcuts>& shortcuts, const ShellAccess& access) {
  const bool started = platform::spawn_detached([shortcuts, access] {
    std::set<platform::KeyId> pressed;  // this thread's alone
    auto report = [&access](const std::string& text, const Registration& r, const char* state) {
      Json payload{{"shortcut", text}, {"id", r.id}, {"state", state}};
      run_on_main([access, window = r.window, handler = *r.handler, payload] {
        call_page_callback(access, window, handler, payload);
      });
    };
    auto hooked = platform::run_keyboard_hook([&](const platform::KeyEvent& event) {
      const bool up = event.action == platform::KeyAction::Up;
      if (up) pressed.erase(event.key);
      // A held key repeats; a shortcut fires once per press.
      else if (!pressed.insert(event.key).second) return;
      std::lock_guard<std::mutex> lock(shortcuts->mutex);
      for (auto& [text, r] : shortcuts->registered) {
        if (!r.handler) continue;
        if (up && r.down && r.keys.key == event.key) {
          r.down = false;
          report(text, r, "Released");
        } else if (!up && page_shortcut_fires(r.keys, pressed, event.key)) {
          r.down = true;
          report(text, r, "Pressed");
        }
      }
    });
    if (!hooked) {
      print_line("Global shortcut hook error: " + hooked.error());
    }
  });
  if (!started) {
    print_line("Global shortcut hook error: failed to spawn thread");
  }
}

Result<std::vector<std::string>> shortcuts_arg(const PluginRequest& req) {
  if (req.args.is_object() && req.args.contains("shortcuts")) return text_list_arg(req, req.args, "shortcuts");
  auto one = text_arg(req, req.args, "shortcut");
  if (!one) return fail(one.error());
  return std::vector<std::string>{*one};
}

Result<Json> shortcut_command(const std::shared_ptr<Shortcuts>& shortcuts, const ShellAccess& access,
                              const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "is_registered") {
    auto one = text_arg(req, req.args, "shortcut");
    if (!one) return fail(one.error());
    std::lock_guard<std::mutex> lock(shortcuts->mutex);
    return Json(shortcuts->registered.contains(*one));
  }
  auto list = shortcuts_arg(req);
  if (!list) return fail(list.error());
  std::lock_guard<std::mutex> lock(shortcuts->mutex);
  if (c == "unregister") {
    for (const auto& s : *list) shortcuts->registered.erase(s);
    return Json(nullptr);
  }
  auto handler = optional_u64_arg(req, req.args, "handler");  // register
  if (!handler) return fail(handler.error());
  std::vector<PageShortcut> parsed;
  for (const auto& s : *list) {
    auto keys = parse_page_shortcut(s);
    if (!keys) return fail(keys.error());
    if (shortcuts->registered.contains(s)) return fail("shortcut " + s + " is already registered");
    parsed.push_back(*keys);
  }
  for (std::size_t i = 0; i < list->size(); ++i)
    shortcuts->registered[(*list)[i]] = Registration{parsed[i], shortcuts->next_id++, *handler, req.window_label};
  if (*handler && !shortcuts->hook_started) {
    shortcuts->hook_started = true;
    start_hook(shortcuts, access);
  }
  return Json(nullptr);
}

}  // namespace

void register_global_shortcut_plugin(PluginContext& ctx, const ShellAccess& access) {
  auto shortcuts = std::make_shared<Shortcuts>();
  register_shell_commands(ctx, "global-shortcut",
                          main_thread_handler([shortcuts, access](PluginContext&, const PluginRequest& r) {
                            return shortcut_command(shortcuts, access, r);
                          }));
}

}  // namespace murmel::gtk
