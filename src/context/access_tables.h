// The command gate's tables: which plugin commands ("plugin:<key>|<command>")
// the pages may call, from which windows and origins, and with which URL and
// path scopes. They are the resolution of the application's one capability
// against the plugin manifests. The application's own commands are not gated.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/plugin_manifests.h"
#include "lib/result.h"

namespace murmel {

struct CommandGrant {
  std::vector<std::string> window_patterns;
  std::vector<std::string> webview_patterns;
  bool local_origin = true;           // served from the application's own asset table
  std::string remote_url_pattern;     // used when !local_origin
  std::optional<std::uint64_t> scope_ref;
};

struct ScopeGrant {
  std::vector<ScopeValue> allow_entries;
  std::vector<ScopeValue> deny_entries;
};

struct AccessTables {
  std::map<std::string, std::vector<CommandGrant>> granted_commands;
  std::map<std::string, std::vector<CommandGrant>> refused_commands;
  std::map<std::uint64_t, ScopeGrant> scopes_by_id;
  std::map<std::string, ScopeGrant> plugin_scopes;
  bool app_commands_gated = false;
};

// One permission (or group) a capability grants, with an optional scope of its own.
struct CapabilityEntry {
  std::string manifest;      // "core", "fs", "core:window", ...
  std::string identifier;    // "default", "allow-mkdir", ...
  std::vector<ScopeValue> own_allow;  // the entry's own allow scope, if any
};

struct Capability {
  std::vector<std::string> windows;
  std::vector<CapabilityEntry> permissions;  // local pages only
};

// The ten https URL patterns the pages' HTTP client may reach. An installation
// sets its own with MURMEL_HTTP_ALLOWLIST (exactly ten comma-separated
// patterns of the forms https://HOST/** or https://*.DOMAIN/**).
std::vector<std::string> http_allowlist();

// The application's capability: windows "main" and "overlay", local pages.
Capability app_capability();

AccessTables resolve_capability(const PluginManifests& manifests, const Capability& capability);

// What a granted plugin command may act on.
struct GrantedScopes {
  std::vector<ScopeGrant> command_scopes;       // of the kept grants with a scope reference
  std::optional<ScopeGrant> plugin_scope;       // the plugin's own entry
};

struct CallOrigin {
  std::string window_label;
  std::string webview_label;
  bool local = true;          // the page came from the application's own assets
  std::string url;            // the page's URL, for remote grants
};

// The gate for one "plugin:..." call: the scopes it may use, or
// "Command {} not allowed by ACL".
Result<GrantedScopes> check_plugin_call(const AccessTables& tables, const std::string& call_name,
                                        const CallOrigin& origin);

// Glob match of a label or URL: "*" any run without "/", "**" any run, "?" one character.
bool glob_match(const std::string& pattern, const std::string& text);

}  // namespace murmel
