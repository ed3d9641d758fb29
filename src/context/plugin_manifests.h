// The permission manifests of the plugins and built-in framework modules the
// pages can reach: which permissions exist, which groups, and each plugin's
// default group. The application's capability is resolved against them.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace murmel {

// A scope entry: a JSON-like value whose maps are ordered by key.
using ScopeValue = nlohmann::json;

struct PermissionDef {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<ScopeValue>> allow_entries;
  std::optional<std::vector<ScopeValue>> deny_entries;
};

struct PermissionGroup {
  std::string identifier;
  std::vector<std::string> members;  // "x" in this manifest, "manifest:x" in another
};

struct PluginPermissions {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionDef> permission_defs;
  std::map<std::string, PermissionGroup> groups;
  std::optional<ScopeValue> scope_schema;
};

using PluginManifests = std::map<std::string, PluginPermissions>;

// The seventeen manifests, keyed "autostart", "core", "core:app", ... "statsnest".
PluginManifests plugin_manifests();

}  // namespace murmel
