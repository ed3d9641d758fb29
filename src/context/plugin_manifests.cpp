/*
 * Builds the permission tables of the plugins and core modules from literal lists of command
 * names. A naming rule turns each command into one granting and one refusing permission, and a
 * default group may then be attached. The fs and opener entries start from the same rule and add
 * scope entries, and fs also adds compound permissions and groups. Groups refer to their members
 * by plain text and nothing here checks those names, so a member must be spelled exactly like the
 * key it means. No state is kept: each call builds a fresh map.
 */
#include "context/plugin_manifests.h"

#include <algorithm>
#include <initializer_list>

namespace murmel {
namespace {

using Names = std::vector<std::string>;

// Permission ids use hyphens where command names use underscores: "read_text_file" becomes
// "read-text-file".
std::string kebab(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// Fills the struct by position, so the argument order here depends on the field order of
// PermissionDef. Both entry lists stay unset, which is distinct from a list that is present but
// empty.
PermissionDef permission(std::string id, Names allow, Names deny = {}) {
  return PermissionDef{std::move(id), std::move(allow), std::move(deny), std::nullopt, std::nullopt};
}

// The command lists stay empty: such a permission only contributes entries and grants no command
// by itself. It takes effect beside a permission that names commands, which is how the groups
// below pair them.
PermissionDef scope_permission(std::string id, std::vector<ScopeValue> allow) {
  PermissionDef p = permission(std::move(id), {});
  p.allow_entries = std::move(allow);
  return p;
}

// Every command C gets "allow-C'" granting it and "deny-C'" refusing it.
PluginPermissions by_naming_rule(const Names& commands) {
  PluginPermissions m;
  for (const auto& c : commands) {
    // Key and identifier are the same hyphenated text, while the command list keeps the
    // underscores: "read_dir" gives "allow-read-dir", which allows "read_dir".
    m.permission_defs["allow-" + kebab(c)] = permission("allow-" + kebab(c), {c});
    m.permission_defs["deny-" + kebab(c)] = permission("deny-" + kebab(c), {}, {c});
  }
  return m;
}

PermissionGroup group(std::string id, Names members) { return PermissionGroup{std::move(id), std::move(members)}; }

// Uses the same prefix and kebab() as by_naming_rule, so the names match its keys as long as the
// commands were also given to that function.
Names allow_all(const Names& commands) {
  Names out;
  for (const auto& c : commands) out.push_back("allow-" + kebab(c));
  return out;
}

// An unset default_members leaves the manifest without a default group, while an empty list gives
// it a group named "default" with no members.
PluginPermissions simple(const Names& commands, std::optional<Names> default_members) {
  PluginPermissions m = by_naming_rule(commands);
  if (default_members) m.default_group = group("default", *default_members);
  return m;
}

PluginPermissions file_access() {
  const Names commands = {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir",
                          "open", "read", "read_dir", "read_file", "read_text_file",
                          "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
                          "seek", "size", "stat", "truncate", "unwatch", "watch", "write",
                          "write_file", "write_text_file"};
  // The rule has to run first, because the assignments that follow replace parts of what it made.
  // The 25 commands give 50 definitions.
  PluginPermissions m = by_naming_rule(commands);
  // Reading by lines takes two commands, so the one permission grants both. Only the allow list
  // changes: "deny-read-text-file-lines" still refuses the single command. The key must match
  // exactly, since operator[] would otherwise add a new definition with an empty identifier.
  m.permission_defs["allow-read-text-file-lines"].allow_commands = {"read_text_file_lines",
                                                                    "read_text_file_lines_next"};
  // Widened in the same way: granting "write_file" also grants "open" and "write", whereas
  // "allow-write" still grants "write" alone.
  m.permission_defs["allow-write-file"].allow_commands = {"write_file", "open", "write"};

  // Each pair is a permission id and the list that becomes its allow_commands. A new file command
  // is not picked up here by itself; it has to be added to each compound that should grant it.
  const std::pair<const char*, Names> compounds[] = {
      {"read-all", {"read_dir", "read_file", "read", "open", "read_text_file", "read_text_file_lines",
                    "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists", "watch",
                    "unwatch"}},
      {"write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                     "write_file", "write_text_file"}},
      {"read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}},
      {"read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                      "read_text_file_lines_next", "seek", "stat", "lstat", "fstat", "exists"}},
      {"read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}},
      {"write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate", "write",
                       "write_file", "write_text_file"}},
      {"create-app-specific-dirs", {"mkdir", "scope-app-index"}},
      {"read-app-specific-dirs-recursive", {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                                            "read_text_file_lines_next", "exists", "scope-app-recursive"}},
  };
  // These ids begin with neither "allow-" nor "deny-", so they cannot replace a definition made by
  // the naming rule.
  for (const auto& [id, grants] : compounds) m.permission_defs[id] = permission(id, grants);
  // The deny-default group below names the first two ids as members, so the spelling has to agree
  // in both places.
  for (const char* id : {"deny-webview-data-linux", "deny-webview-data-windows", "scope"})
    m.permission_defs[id] = permission(id, {});

  // Pairs the key used in permission and group ids with the variable that starts the path. The
  // variables are stored as text and are not expanded here.
  const std::pair<const char*, const char*> dirs[] = {
      {"appcache", "$APPCACHE"}, {"appconfig", "$APPCONFIG"}, {"appdata", "$APPDATA"},
      {"applocaldata", "$APPLOCALDATA"}, {"applog", "$APPLOG"}, {"audio", "$AUDIO"},
      {"cache", "$CACHE"}, {"config", "$CONFIG"}, {"data", "$DATA"}, {"desktop", "$DESKTOP"},
      {"document", "$DOCUMENT"}, {"download", "$DOWNLOAD"}, {"exe", "$EXE"}, {"font", "$FONT"},
      {"home", "$HOME"}, {"localdata", "$LOCALDATA"}, {"log", "$LOG"}, {"picture", "$PICTURE"},
      {"public", "$PUBLIC"}, {"resource", "$RESOURCE"}, {"runtime", "$RUNTIME"}, {"temp", "$TEMP"},
      {"template", "$TEMPLATE"}, {"video", "$VIDEO"}};
  const auto path = [](const std::string& p) { return ScopeValue{{"path", p}}; };
  const auto add_scopes = [&](const std::string& key, const Names& vars) {
    std::vector<ScopeValue> plain, index, recursive;
    for (const auto& v : vars) {
      plain.push_back(path(v));
      plain.push_back(path(v + "/*"));
      index.push_back(path(v));
      recursive.push_back(path(v));
      recursive.push_back(path(v + "/**"));
    }
    m.permission_defs["scope-" + key] = scope_permission("scope-" + key, plain);
    m.permission_defs["scope-" + key + "-index"] = scope_permission("scope-" + key + "-index", index);
    m.permission_defs["scope-" + key + "-recursive"] = scope_permission("scope-" + key + "-recursive", recursive);
  };
  // The "app" key joins five directories under one name, so its plain and recursive scopes hold
  // ten entries each and its index scope holds five.
  add_scopes("app", {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"});
  for (const auto& [key, var] : dirs) add_scopes(key, {var});

  // Makes six groups for one key, each joining a compound permission with a scope. The scope names
  // are put together from the key, so add_scopes must have been given the same key.
  const auto add_groups = [&](const std::string& d) {
    const std::string s = "scope-" + d;
    m.groups["allow-" + d + "-read"] = group("allow-" + d + "-read", {"read-all", s});
    m.groups["allow-" + d + "-read-recursive"] = group("allow-" + d + "-read-recursive", {"read-all", s + "-recursive"});
    m.groups["allow-" + d + "-write"] = group("allow-" + d + "-write", {"write-all", s});
    m.groups["allow-" + d + "-write-recursive"] = group("allow-" + d + "-write-recursive", {"write-all", s + "-recursive"});
    m.groups["allow-" + d + "-meta"] = group("allow-" + d + "-meta", {"read-meta", s + "-index"});
    m.groups["allow-" + d + "-meta-recursive"] = group("allow-" + d + "-meta-recursive", {"read-meta", s + "-recursive"});
  };
  add_groups("app");
  // Runs over the same table as the scopes, so a directory added to dirs gets its three scopes and
  // six groups together. "app" is not in the table and needs its own call in both places.
  for (const auto& [key, var] : dirs) add_groups(key);
  m.groups["deny-default"] = group("deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  // The members mix kinds: the first two are keys of permission_defs, while "deny-default" is a
  // key of groups. Whoever resolves a member has to look in both maps.
  m.default_group = group("default", {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});
  return m;
}

PluginPermissions opener() {
  PluginPermissions m = by_naming_rule({"open_path", "open_url", "reveal_item_in_dir"});
  // Entries here use the key "url", where the file scopes use "path". The permission names no
  // command, so the default group lists it together with "allow-open-url".
  m.permission_defs["allow-default-urls"] = scope_permission(
      "allow-default-urls", {ScopeValue{{"url", "mailto:*"}}, ScopeValue{{"url", "tel:*"}},
                             ScopeValue{{"url", "http://*"}}, ScopeValue{{"url", "https://*"}}});
  // "open_path" is left out, so it has a permission but needs an explicit grant.
  m.default_group = group("default", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  return m;
}

}  // namespace

PluginManifests plugin_manifests() {
  PluginManifests all;
  all["autostart"] = simple({"disable", "enable", "is_enabled"}, Names{"allow-enable", "allow-disable", "allow-is-enabled"});
  // This manifest has no commands of its own. Its default group only points to the default groups
  // of the nine "core:" manifests below, so renaming one of those keys means changing it here too.
  all["core"] = simple({}, Names{"core:path:default", "core:event:default", "core:window:default",
                                 "core:webview:default", "core:app:default", "core:image:default",
                                 "core:resources:default", "core:menu:default", "core:tray:default"});
  // Half of the fourteen commands are in the default group. The others, such as "app_hide" and
  // "remove_data_store", are defined but have to be granted by name.
  all["core:app"] = simple({"app_hide", "app_show", "bundle_type", "default_window_icon",
                            "fetch_data_store_identifiers", "identifier", "loomkit_version", "name",
                            "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
                            "set_dock_visibility", "version"},
                           Names{"allow-version", "allow-name", "allow-loomkit-version", "allow-identifier",
                                 "allow-bundle-type", "allow-register-listener", "allow-remove-listener"});
  all["core:event"] = simple({"emit", "emit_to", "listen", "unlisten"},
                             Names{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"});
  all["core:image"] = simple({"from_bytes", "from_path", "new", "rgba", "size"},
                             Names{"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"});
  // One list serves as both the commands and the defaults, so a command added here is granted by
  // default at once.
  const Names menu = {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                      "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
                      "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
                      "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};
  all["core:menu"] = simple(menu, allow_all(menu));
  all["core:path"] = simple({"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                             "resolve_directory"},
                            Names{"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
                                  "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"});
  all["core:resources"] = simple({"close"}, Names{"allow-close"});
  // As with the menu, adding a command to this list also puts it in the default group.
  const Names tray = {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"};
  all["core:tray"] = simple(tray, allow_all(tray));
  // Only four of the eighteen commands are granted by default; creating, closing or resizing a
  // webview needs its own grant.
  all["core:webview"] = simple({"clear_all_browsing_data", "create_webview", "create_webview_window",
                                "get_all_webviews", "internal_toggle_devtools", "print", "reparent",
                                "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                                "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
                                "webview_hide", "webview_position", "webview_show", "webview_size"},
                               Names{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                                     "allow-internal-toggle-devtools"});
  // A subset of the command list below, mostly queries, with "internal_toggle_maximize" as an
  // exception. A name added here must also stand in that list, or the default group would name a
  // permission that is never defined.
  const Names window_defaults = {"get_all_windows", "scale_factor", "inner_position", "outer_position",
                                 "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
                                 "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
                                 "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
                                 "primary_monitor", "monitor_from_point", "available_monitors",
                                 "cursor_position", "theme", "is_always_on_top", "internal_toggle_maximize"};
  all["core:window"] = simple(
      {"available_monitors", "center", "close", "create", "current_monitor", "cursor_position", "destroy",
       "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
       "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
       "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
       "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
       "scale_factor", "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
       "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
       "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
       "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
       "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
       "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
       "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
       "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
       "toggle_maximize", "unmaximize", "unminimize"},
      allow_all(window_defaults));
  all["dialog"] = simple({"ask", "confirm", "message", "open", "save"},
                         Names{"allow-ask", "allow-confirm", "allow-message", "allow-save", "allow-open"});
  all["fs"] = file_access();
  // Names{} has to be written out: a bare {} would make an unset optional and so no default group,
  // instead of an empty one.
  all["global-shortcut"] = simple({"is_registered", "register", "register_all", "unregister", "unregister_all"}, Names{});
  all["http"] = simple({"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"},
                       Names{"allow-fetch", "allow-fetch-cancel", "allow-fetch-read-body", "allow-fetch-send"});
  all["opener"] = opener();
  // This manifest has no default group at all, so "allow-track-event" must be granted by name.
  all["statsnest"] = simple({"track_event"}, std::nullopt);
  return all;
}

}  // namespace murmel
