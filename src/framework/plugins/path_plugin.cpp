// "path": POSIX path texts for the pages, and the named base folders.
//
// | command           | arguments                              | result                                  |
// |-------------------|----------------------------------------|-----------------------------------------|
// | basename          | {path, ext?}                           | last component; `ext` cut off its end   |
// | dirname           | {path}                                 | all but the last component ("." if none)|
// | extname           | {path}                                 | extension without the dot, "" if none   |
// | is_absolute       | {path}                                 | bool                                    |
// | join              | {paths: [..]}                          | the parts joined by "/", normalised     |
// | normalize         | {path}                                 | "." and ".." folded lexically           |
// | resolve           | {paths: [..]}                          | absolute: right-most absolute part (else|
// |                   |                                        | the working folder) plus the rest       |
// | resolve_directory | {directory: "AppCache", path?}         | the base folder (base_dirs.h), joined   |
//
// Pure text operations: nothing is read from the disk except the working
// folder for `resolve`.
#include <filesystem>
#include <vector>

#include "framework/plugins/base_dirs.h"
#include "framework/plugins/path_text.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/registry.h"
#include "lib/utf8.h"

namespace murmel {

namespace {

// Drops empty components, so "/a//b/" gives "a" and "b". The leading slash is lost too, which is
// why callers note beforehand whether the path is absolute.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // `start` may equal the size after a trailing slash; that last round finds an empty piece and
  // stops.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

// Folds the components on a stack, by text alone, so symbolic links play no part: "/a/./b/../c"
// becomes "/a/c".
std::string normalize_path_text(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> out;
  for (const auto& part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." removes the component before it, unless that is itself a kept "..". With nothing to
      // remove, it is dropped at the root but kept in a relative path: "/../a" gives "/a", while
      // "a/../../b" gives "../b".
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!absolute) out.push_back("..");
      continue;
    }
    out.push_back(part);
  }
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) text += (i ? "/" : "") + out[i];
  // A relative path that folds away, such as "a/..", becomes "."; an absolute one still has its
  // "/".
  return text.empty() ? "." : text;
}

std::string path_basename(const std::string& path, const std::string& ext) {
  auto parts = split(path);
  if (parts.empty()) return "";
  std::string base = parts.back();
  // The name must be longer than `ext`, so it is never cut to nothing: "b.txt" without ".txt" is
  // "b", but ".txt" stays whole.
  if (!ext.empty() && base.size() > ext.size() && base.compare(base.size() - ext.size(), ext.size(), ext) == 0)
    base.resize(base.size() - ext.size());
  return base;
}

// Leaves "." and ".." unfolded. "/a/b/" gives "/a", "/a" gives "/", and "a" gives ".".
std::string path_dirname(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  auto parts = split(path);
  if (!parts.empty()) parts.pop_back();
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "/" : "") + parts[i];
  return text.empty() ? "." : text;
}

std::string path_extname(const std::string& path) {
  const std::string base = path_basename(path, "");
  const auto dot = base.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".profile" has none. ".." needs its
  // own test because its last dot is at position 1. "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot + 1);
}

// A later part that starts with a slash does not start over, unlike in path_resolve: "a" and "/b"
// give "a/b". With no parts, or only empty ones, the result is ".".
std::string path_join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    joined += joined.empty() ? p : "/" + p;
  }
  return normalize_path_text(joined);
}

std::string path_resolve(const std::vector<std::string>& parts, const std::string& cwd) {
  std::string joined;
  // Walks from the right and stops at the first absolute part, so whatever stands left of it is
  // ignored: "/a", "/b", "c" gives "/b/c".
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->empty()) continue;
    joined = joined.empty() ? *it : *it + "/" + joined;
    if ((*it)[0] == '/') return normalize_path_text(joined);
  }
  // No part was absolute, so the working folder goes in front: "x" under "/w" gives "/w/x".
  return normalize_path_text(joined.empty() ? cwd : cwd + "/" + joined);
}

namespace {

// One handler serves all eight commands and branches on the name. Those that take `paths` or
// `directory` come first, since everything after them requires `path`.
Result<Json> path_command(PluginContext&, const PluginRequest& req) {
  const std::string& c = req.command;
  if (c == "join" || c == "resolve") {
    auto parts = text_list_arg(req, req.args, "paths");
    if (!parts) return fail(parts.error());
    if (c == "join") return Json(path_join(*parts));
    std::error_code ec;
    // The error_code form reports a failure, such as a deleted working folder, as a value instead
    // of throwing.
    const auto cwd = std::filesystem::current_path(ec);
    if (ec) return fail("cannot read the working folder: " + ec.message());
    return Json(path_resolve(*parts, path_text(cwd)));
  }
  if (c == "resolve_directory") {
    auto dir = text_arg(req, req.args, "directory");
    if (!dir) return fail(dir.error());
    auto sub = optional_text_arg(req, req.args, "path");
    if (!sub) return fail(sub.error());
    auto base = base_directory(*dir);
    if (!base) return fail(base.error());
    // Without a sub-path the base folder is returned as it is, not normalised.
    return Json(*sub && !(*sub)->empty() ? path_join({base->string(), **sub}) : base->string());
  }
  auto path = text_arg(req, req.args, "path");
  if (!path) return fail(path.error());
  if (c == "basename") {
    auto ext = optional_text_arg(req, req.args, "ext");
    if (!ext) return fail(ext.error());
    return Json(path_basename(*path, ext->value_or("")));
  }
  if (c == "dirname") return Json(path_dirname(*path));
  if (c == "extname") return Json(path_extname(*path));
  if (c == "is_absolute") return Json(!path->empty() && (*path)[0] == '/');
  return Json(normalize_path_text(*path));  // normalize
}

}  // namespace

// Each name listed here needs its branch in path_command, because a name without one is handled as
// normalize.
void register_path_plugin(PluginContext& ctx) {
  for (const char* c : {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                        "resolve_directory"})
    register_plugin_handler(ctx, std::string("plugin:path|") + c, inline_handler(path_command));
}

}  // namespace murmel
