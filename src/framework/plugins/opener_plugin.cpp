// "opener": hands links and folders to the desktop's opener
// (platform/opener.h), not waited for. No shell ever sees the page's text.
//
// | command            | arguments          | result                                              |
// |--------------------|--------------------|-----------------------------------------------------|
// | open_url           | {url, with?}       | null; the URL must match the opener's URL scope     |
// |                    |                    | ("mailto:*", "tel:*", "http://*", "https://*");     |
// |                    |                    | `with` (a program) is refused                       |
// | reveal_item_in_dir | {path} or {paths}  | null; opens the folder holding each existing       |
// |                    |                    | absolute path                                       |
//
// Refusals: "Not allowed to open url {url}", "Not allowed to open with {with}",
// "path {} is not absolute", and the system's text for a path that is missing.
// The opener's scope holds URL entries only, so folders of files are revealed
// without a scope check: revealing only shows a folder, it runs nothing.
#include <filesystem>

#include "framework/plugins/plugin_args.h"
#include "framework/plugins/registry.h"
#include "lib/utf8.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace murmel {
namespace {

// A "*" in the opener's URL patterns stands for any run of characters.
bool wildcard_match(const std::string& p, std::size_t pi, const std::string& t, std::size_t ti) {
  if (pi == p.size()) return ti == t.size();
  if (p[pi] == '*') {
    for (std::size_t k = ti; k <= t.size(); ++k)
      if (wildcard_match(p, pi + 1, t, k)) return true;
    return false;
  }
  return ti < t.size() && p[pi] == t[ti] && wildcard_match(p, pi + 1, t, ti + 1);
}

bool url_allowed(const GrantedScopes& scopes, const std::string& url) {
  // Control characters and spaces never belong in a link handed on as one argument.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  if (url.empty() || url[0] == '-') return false;
  if (!scopes.plugin_scope) return false;
  auto matches = [&](const std::vector<ScopeValue>& entries) {
    for (const auto& e : entries)
      if (e.is_object() && e.contains("url") && e["url"].is_string() &&
          wildcard_match(e["url"].get<std::string>(), 0, url, 0))
        return true;
    return false;
  };
  return matches(scopes.plugin_scope->allow_entries) && !matches(scopes.plugin_scope->deny_entries);
}

Result<Json> open_url(PluginContext&, const PluginRequest& req) {
  auto url = text_arg(req, req.args, "url");
  if (!url) return fail(url.error());
  auto with = optional_text_arg(req, req.args, "with");
  if (!with) return fail(with.error());
  if (*with) return fail("Not allowed to open with " + **with);
  if (!url_allowed(req.scopes, *url)) return fail("Not allowed to open url " + *url);
  auto started = platform::open_with_desktop(*url);
  if (!started) return fail(started.error());
  return Json(nullptr);
}

Result<Json> reveal_item_in_dir(PluginContext&, const PluginRequest& req) {
  std::vector<std::string> paths;
  if (req.args.is_object() && req.args.contains("paths")) {
    auto list = text_list_arg(req, req.args, "paths");
    if (!list) return fail(list.error());
    paths = *list;
  } else {
    auto one = text_arg(req, req.args, "path");
    if (!one) return fail(one.error());
    paths.push_back(*one);
  }
  std::vector<std::filesystem::path> folders;
  for (const auto& p : paths) {
    const std::filesystem::path path(p);
    if (!path.is_absolute()) return fail("path " + p + " is not absolute");
    std::error_code ec;
    (void)std::filesystem::status(path, ec);  // only whether it can be reached
    if (ec) return fail(platform::os_error_text(ec));
    folders.push_back(path.parent_path());
  }
  for (const auto& f : folders)
    if (auto started = platform::open_with_desktop(path_text(f)); !started) return fail(started.error());
  return Json(nullptr);
}

}  // namespace

void register_opener_plugin(PluginContext& ctx) {
  register_plugin_handler(ctx, "plugin:opener|open_url", task_handler(open_url));
  register_plugin_handler(ctx, "plugin:opener|reveal_item_in_dir", task_handler(reveal_item_in_dir));
}

}  // namespace murmel
