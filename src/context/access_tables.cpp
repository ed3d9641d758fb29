/*
 * Decides which plugin commands a page may call. resolve_capability expands the capability's
 * entries through the plugin manifests into lookup tables, and check_plugin_call later tests one
 * call against them. The tables are keyed by "plugin:NAME|COMMAND" for grants and refusals, by
 * number for the scopes of single entries, and by plugin name for plugin-wide scopes. A call must
 * match a grant by origin and by label, and a refusal outweighs every grant.
 */
#include "context/access_tables.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include "lib/console.h"

namespace murmel {
namespace {

// The number of entries here is also the number that an override from the environment must have.
const std::vector<std::string> DEFAULT_HTTP_ALLOWLIST = {
    "https://github.com/**",        "https://raw.gitcode.com/**",  "https://cdn.jsdelivr.net/**",
    "https://huggingface.co/**",    "https://gitcode.com/**",      "https://murmel.app/**",
    "https://plausible.io/**",      "https://*.plausible.io/**",   "https://sdk.statsnest.io/**",
    "https://*.statsnest.io/**"};

bool allowlist_entry_ok(const std::string& p) {
  const std::string head = "https://", tail = "/**";
  if (p.size() <= head.size() + tail.size() || p.compare(0, head.size(), head) != 0 ||
      p.compare(p.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  std::string host = p.substr(head.size(), p.size() - head.size() - tail.size());
  // Only a leading "*." is allowed as a wildcard: "*.plausible.io" is checked as "plausible.io",
  // while a star left anywhere else fails the test below.
  if (host.rfind("*.", 0) == 0) host = host.substr(2);
  return !host.empty() && host.find_first_of("/*?# ") == std::string::npos;
}

// The manifest key's command prefix: built-in modules drop "core:".
std::string plugin_key(const std::string& manifest) {
  return manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
}

// Holds the tables while they are built. The manifests and the capability are references, so both
// must outlive the resolver.
struct Resolver {
  const PluginManifests& manifests;
  const Capability& capability;
  AccessTables tables;

  CommandGrant grant(std::optional<std::uint64_t> scope) const {
    return CommandGrant{capability.windows, {}, true, {}, scope};
  }

  // Walks a permission or group, calling `on_permission` for every permission reached.
  void walk(const std::string& manifest, const std::string& id,
            const std::function<void(const std::string&, const PermissionDef&)>& on_permission) {
    auto m = manifests.find(manifest);
    if (m == manifests.end()) return;
    const PluginPermissions& p = m->second;
    const PermissionGroup* g = nullptr;
    // Groups are looked up before permissions, so an id that names both is treated as a group. An
    // unknown manifest or id is skipped without an error.
    if (id == "default" && p.default_group) g = &*p.default_group;
    else if (auto it = p.groups.find(id); it != p.groups.end()) g = &it->second;
    if (g) {
      for (const auto& member : g->members) {
        // The last colon splits the member: "core:window:allow-show" gives manifest "core:window"
        // and id "allow-show". A member without a colon belongs to the current manifest.
        const auto colon = member.rfind(':');
        if (colon == std::string::npos) walk(manifest, member, on_permission);
        else walk(member.substr(0, colon), member.substr(colon + 1), on_permission);
      }
      return;
    }
    if (auto it = p.permission_defs.find(id); it != p.permission_defs.end()) on_permission(manifest, it->second);
  }

  void add(const CapabilityEntry& entry) {
    // Commands reached by an entry with its own scope get fresh scope ids, in order.
    walk(entry.manifest, entry.identifier, [&](const std::string& manifest, const PermissionDef& def) {
      const std::string prefix = "plugin:" + plugin_key(manifest) + "|";
      for (const auto& c : def.allow_commands) {
        std::optional<std::uint64_t> scope;
        if (!entry.own_allow.empty()) {
          // Ids count up from 1 and stay unique because nothing is removed from the map. Two
          // commands reached by one scoped entry get ids 1 and 2, each with its own copy of the
          // entry's scope.
          scope = tables.scopes_by_id.size() + 1;
          tables.scopes_by_id[*scope] = ScopeGrant{entry.own_allow, {}};
        }
        tables.granted_commands[prefix + c].push_back(grant(scope));
      }
      for (const auto& c : def.deny_commands) tables.refused_commands[prefix + c].push_back(grant(std::nullopt));
      if (def.allow_entries || def.deny_entries) {
        // Entries are appended, so permissions of the same plugin add up to one shared scope.
        ScopeGrant& s = tables.plugin_scopes[plugin_key(manifest)];
        if (def.allow_entries) s.allow_entries.insert(s.allow_entries.end(), def.allow_entries->begin(), def.allow_entries->end());
        if (def.deny_entries) s.deny_entries.insert(s.deny_entries.end(), def.deny_entries->begin(), def.deny_entries->end());
      }
    });
  }
};

// Matches the pattern from pi against the text from ti. "*" stays within one path segment, "**"
// crosses "/", and "?" takes any one character, including "/".
bool glob_at(const std::string& p, std::size_t pi, const std::string& t, std::size_t ti) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      const bool deep = pi + 1 < p.size() && p[pi + 1] == '*';
      const std::size_t next = pi + (deep ? 2 : 1);
      // Tries each possible end of the star's run, the shortest first; k may equal the text's size
      // so that a star can match up to the end.
      for (std::size_t k = ti; k <= t.size(); ++k) {
        if (glob_at(p, next, t, k)) return true;
        if (k < t.size() && !deep && t[k] == '/') break;
      }
      return false;
    }
    if (ti >= t.size()) return false;
    if (p[pi] != '?' && p[pi] != t[ti]) return false;
    ++pi;
    ++ti;
  }
  return ti == t.size();
}

bool any_match(const std::vector<std::string>& patterns, const std::string& text) {
  for (const auto& p : patterns)
    if (glob_match(p, text)) return true;
  return false;
}

}  // namespace

bool glob_match(const std::string& pattern, const std::string& text) { return glob_at(pattern, 0, text, 0); }

std::vector<std::string> http_allowlist() {
  const char* v = std::getenv("MURMEL_HTTP_ALLOWLIST");
  if (!v || !*v) return DEFAULT_HTTP_ALLOWLIST;
  std::vector<std::string> entries;
  std::stringstream in(v);
  for (std::string e; std::getline(in, e, ',');) entries.push_back(e);
  // The override is all or nothing: one bad entry or a wrong count drops the whole list in favour
  // of the defaults.
  bool ok = entries.size() == DEFAULT_HTTP_ALLOWLIST.size();
  for (const auto& e : entries) ok = ok && allowlist_entry_ok(e);
  if (!ok) {
    print_error_line("MURMEL_HTTP_ALLOWLIST ignored: it needs ten patterns https://HOST/** or https://*.DOMAIN/**");
    return DEFAULT_HTTP_ALLOWLIST;
  }
  return entries;
}

// "http" is listed twice, first without a scope and then with the allowed addresses, so its
// default commands get two grants and only the second carries a scope. The allowlist is read again
// on each call.
Capability app_capability() {
  std::vector<ScopeValue> urls;
  for (const auto& u : http_allowlist()) urls.push_back(ScopeValue{{"url", u}});
  return Capability{
      {"main", "overlay"},
      {
          {"core", "default", {}},
          {"statsnest", "allow-track-event", {}},
          {"autostart", "default", {}},
          {"dialog", "default", {}},
          {"fs", "default", {}},
          {"fs", "allow-appcache-read-recursive", {}},
          {"fs", "allow-appcache-write-recursive", {}},
          {"fs", "allow-mkdir", {}},
          {"fs", "allow-exists", {}},
          {"global-shortcut", "allow-is-registered", {}},
          {"global-shortcut", "allow-register", {}},
          {"global-shortcut", "allow-unregister", {}},
          {"http", "default", {}},
          {"http", "default", urls},
          {"opener", "default", {}},
          {"core:window", "allow-show", {}},
          {"core:window", "allow-hide", {}},
          {"core:window", "allow-start-dragging", {}},
      }};
}

AccessTables resolve_capability(const PluginManifests& manifests, const Capability& capability) {
  Resolver r{manifests, capability, {}};
  for (const auto& entry : capability.permissions) r.add(entry);
  return std::move(r.tables);
}

Result<GrantedScopes> check_plugin_call(const AccessTables& tables, const std::string& call_name,
                                        const CallOrigin& origin) {
  const std::string refused = "Command " + call_name + " not allowed by ACL";
  // Refusals are tested by name alone, before any look at the caller's window or origin.
  if (tables.refused_commands.contains(call_name)) return fail(refused);
  auto it = tables.granted_commands.find(call_name);
  if (it == tables.granted_commands.end()) return fail(refused);
  GrantedScopes out;
  bool kept = false;
  for (const auto& g : it->second) {
    const bool origin_ok = g.local_origin ? origin.local : (!origin.local && glob_match(g.remote_url_pattern, origin.url));
    const bool label_ok = any_match(g.webview_patterns, origin.webview_label) ||
                          any_match(g.window_patterns, origin.window_label);
    if (!origin_ok || !label_ok) continue;
    kept = true;
    // A matching grant without a scope still allows the call but adds nothing, so an allowed call
    // can return an empty list of command scopes.
    if (g.scope_ref)
      if (auto s = tables.scopes_by_id.find(*g.scope_ref); s != tables.scopes_by_id.end())
        out.command_scopes.push_back(s->second);
  }
  if (!kept) return fail(refused);
  // Skips the 7 characters of "plugin:" and stops before the bar: in "plugin:http|fetch" the bar
  // is at 11, so 4 characters give "http". Names in the tables have this form because the resolver
  // builds them so.
  const std::string key = call_name.substr(7, call_name.find('|') - 7);
  if (auto s = tables.plugin_scopes.find(key); s != tables.plugin_scopes.end()) out.plugin_scope = s->second;
  return out;
}

}  // namespace murmel
