/*
 * Follows the permission data from the plugin manifests to the verdict on a single call. The
 * manifests are counted and sampled, then resolved with the application's capability into one
 * table, and the gate is asked about calls against that table. The resolved table is shared
 * between tests through tables() and is const, so the tests can run in any order. The counts are
 * exact: a change to the manifests or the capability shows up here and needs the numbers brought
 * along. The glob matcher is tested on its own, without the table.
 */
#include <gtest/gtest.h>

#include "context/access_tables.h"
#include "context/plugin_manifests.h"

namespace murmel {
namespace {

// The static is resolved on the first call and reused by later ones; the reference stays valid for
// the rest of the run.
const AccessTables& tables() {
  static const AccessTables t = resolve_capability(plugin_manifests(), app_capability());
  return t;
}

TEST(PluginManifests, CountsOfPermissionsAndGroups) {
  const PluginManifests m = plugin_manifests();
  ASSERT_EQ(m.size(), 17u);
  std::size_t permissions = 0, groups = 0;
  for (const auto& [key, p] : m) {
    permissions += p.permission_defs.size();
    groups += p.groups.size();
  }
  EXPECT_EQ(permissions, 497u);
  EXPECT_EQ(groups, 151u);
  EXPECT_EQ(m.at("fs").permission_defs.size(), 136u);
  EXPECT_EQ(m.at("core:window").permission_defs.size(), 152u);
  // Having no default group and having an empty one are different states: "statsnest" has none,
  // "global-shortcut" has one without members.
  EXPECT_FALSE(m.at("statsnest").default_group.has_value());
  ASSERT_TRUE(m.at("global-shortcut").default_group.has_value());
  EXPECT_TRUE(m.at("global-shortcut").default_group->members.empty());
  EXPECT_EQ(m.at("core:event").permission_defs.at("allow-emit-to").allow_commands,
            std::vector<std::string>{"emit_to"});
  EXPECT_EQ(m.at("fs").groups.at("allow-appcache-read-recursive").members,
            (std::vector<std::string>{"read-all", "scope-appcache-recursive"}));
}

TEST(AccessTables, ResolvedGrantsMatchTheCapability) {
  const AccessTables& t = tables();
  EXPECT_EQ(t.granted_commands.size(), 135u);
  EXPECT_TRUE(t.refused_commands.empty());
  EXPECT_FALSE(t.app_commands_gated);

  std::map<std::string, std::size_t> per_plugin;
  // Cuts the plugin name out of the key: 7 is the length of "plugin:". In "plugin:fs|exists" the
  // bar is at 9, so 9 - 7 = 2 characters give "fs". A key without that prefix would be counted
  // under a wrong name.
  for (const auto& [key, grants] : t.granted_commands) per_plugin[key.substr(7, key.find('|') - 7)]++;
  // The counts add up to the 135 commands expected above, so a command that moves between plugins
  // is caught even when the total stays the same.
  const std::map<std::string, std::size_t> expected = {
      {"app", 7}, {"autostart", 3}, {"dialog", 5}, {"event", 4}, {"fs", 26}, {"global-shortcut", 3},
      {"http", 4}, {"image", 5}, {"menu", 22}, {"opener", 2}, {"path", 8}, {"resources", 1},
      {"statsnest", 1}, {"tray", 11}, {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_plugin, expected);

  struct Count { const char* key; std::size_t grants; };
  // One command can hold several grants; these rows pin how many were kept for each instead of
  // being merged into one.
  for (const Count c : {Count{"plugin:fs|exists", 3}, Count{"plugin:fs|mkdir", 3}, Count{"plugin:fs|read_dir", 2},
                        Count{"plugin:fs|read_text_file_lines_next", 2}, Count{"plugin:fs|read", 1},
                        Count{"plugin:fs|scope-app-index", 1}, Count{"plugin:http|fetch", 2},
                        Count{"plugin:window|show", 1}})
    EXPECT_EQ(t.granted_commands.at(c.key).size(), c.grants) << c.key;

  const char* fetches[] = {"plugin:http|fetch", "plugin:http|fetch_cancel", "plugin:http|fetch_read_body",
                           "plugin:http|fetch_send"};
  // The scope ids follow the order of the array: fetches[0] refers to scope 1 and fetches[3] to
  // scope 4. Each command's first grant carries no scope and its second one does, so the order of
  // the grants is checked as well.
  for (std::uint64_t i = 0; i < 4; ++i) {
    const auto& grants = t.granted_commands.at(fetches[i]);
    EXPECT_FALSE(grants[0].scope_ref.has_value());
    EXPECT_EQ(grants[1].scope_ref, i + 1);
    EXPECT_EQ(t.scopes_by_id.at(i + 1).allow_entries.size(), 10u);
  }
  const auto& g = t.granted_commands.at("plugin:window|start_dragging").front();
  EXPECT_EQ(g.window_patterns, (std::vector<std::string>{"main", "overlay"}));
  EXPECT_TRUE(g.webview_patterns.empty());
  EXPECT_TRUE(g.local_origin);

  // Scopes that belong to a whole plugin are kept apart from those tied to a command, which are
  // found by id in scopes_by_id.
  ASSERT_EQ(t.plugin_scopes.size(), 2u);
  const auto& fs = t.plugin_scopes.at("fs").allow_entries;
  ASSERT_EQ(fs.size(), 4u);
  EXPECT_EQ(fs[0], (ScopeValue{{"path", "$APPCACHE"}}));
  EXPECT_EQ(fs[3], (ScopeValue{{"path", "$APPCACHE/**"}}));
  const auto& opener = t.plugin_scopes.at("opener").allow_entries;
  ASSERT_EQ(opener.size(), 4u);
  EXPECT_EQ(opener[0], (ScopeValue{{"url", "mailto:*"}}));
}

TEST(CommandGate, DecidesByNameWindowAndOrigin) {
  struct Case { const char* name; const char* window; bool local; bool allowed; };
  // Name, window and origin must all fit. "plugin:http|fetch" passes from a local page in
  // "overlay" and is refused from "main" once local is false.
  const Case cases[] = {
      {"plugin:window|show", "main", true, true},
      {"plugin:window|show", "overlay", true, true},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:webview|create_webview", "main", true, false},
      {"plugin:fs|scope-app-index", "main", true, true},
      {"plugin:http|fetch", "overlay", true, true},
      {"plugin:http|fetch", "main", false, false},       // a remote page
      {"plugin:window|show", "settings", true, false},   // another window
      {"plugin:global-shortcut|register_all", "main", true, false},
  };
  for (const auto& c : cases) {
    // The same label fills the first two fields of CallOrigin. The URL is a remote one in every
    // row, so the local flag alone separates local calls from remote ones.
    auto r = check_plugin_call(tables(), c.name, CallOrigin{c.window, c.window, c.local, "https://example.com/"});
    EXPECT_EQ(r.has_value(), c.allowed) << c.name << " from " << c.window;
    // The error is read just for refused calls, since an allowed result holds a value and no
    // error.
    if (!c.allowed) {
      EXPECT_EQ(r.error(), std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
  auto fetch = check_plugin_call(tables(), "plugin:http|fetch", CallOrigin{"main", "main", true, {}});
  ASSERT_TRUE(fetch);
  // Two grants match this command, but the one without a scope reference adds nothing, which
  // leaves one scope.
  EXPECT_EQ(fetch->command_scopes.size(), 1u);
  auto read = check_plugin_call(tables(), "plugin:fs|read_file", CallOrigin{"main", "main", true, {}});
  ASSERT_TRUE(read && read->plugin_scope);
  EXPECT_EQ(read->plugin_scope->allow_entries.size(), 4u);
}

TEST(CommandGate, GlobPatterns) {
  EXPECT_TRUE(glob_match("https://github.com/**", "https://github.com/a/b/c"));
  EXPECT_TRUE(glob_match("https://*.plausible.io/**", "https://api.plausible.io/e"));
  // A single * must stop at a slash. If it could cross one, it would take "evil.com/x" here and
  // let a foreign host match.
  EXPECT_FALSE(glob_match("https://*.plausible.io/**", "https://evil.com/x.plausible.io/e"));
  EXPECT_FALSE(glob_match("https://github.com/**", "http://github.com/a"));
  EXPECT_TRUE(glob_match("main", "main"));
  // The pattern has to cover the whole text; a matching beginning is not enough.
  EXPECT_FALSE(glob_match("main", "main2"));
}

}  // namespace
}  // namespace murmel
