// "fs": file access for the pages, confined to the plugin's path scope
// ($APPCACHE and everything below it).
//
// Paths are absolute, or relative to `options.baseDir` (a base folder name of
// base_dirs.h, e.g. "AppCache"). A path holding a ".." component is refused;
// symbolic links are resolved before the scope check, so no link leads out.
// lstat, remove and rename act on a link itself: only its folder is resolved.
// Every refusal reads "forbidden path: {path}". Bytes travel as lists of numbers.
//
// | command                   | arguments                                            | result                     |
// |---------------------------|------------------------------------------------------|----------------------------|
// | exists                    | {path, options?}                                     | bool                       |
// | mkdir                     | {path, options?: {baseDir, recursive, mode}}         | null                       |
// | read_file                 | {path, options?}                                     | [bytes]                    |
// | read_text_file            | {path, options?}                                     | text (UTF-8 checked)       |
// | read_text_file_lines      | {path, options?}                                     | rid of a line reader       |
// | read_text_file_lines_next | {rid}                                                | next line, null at the end |
// |                           |                                                      | (the reader then closes)   |
// | read_dir                  | {path, options?}                                     | [{name, isDirectory,       |
// |                           |                                                      |   isFile, isSymlink}]      |
// | open                      | {path, options?: {baseDir, read, write, append,      | rid                        |
// |                           |   truncate, create, createNew, mode}}                |                            |
// | create                    | {path, options?}                                     | rid (read/write, truncated)|
// | read                      | {rid, len}                                           | [bytes], [] at the end     |
// | write                     | {rid, data: [bytes]}                                 | bytes written              |
// | seek                      | {rid, offset, whence: 0 start, 1 current, 2 end}     | new position               |
// | stat / lstat              | {path, options?}                                     | FileInfo                   |
// | fstat                     | {rid}                                                | FileInfo                   |
// | truncate                  | {path, len?, options?}                               | null                       |
// | ftruncate                 | {rid, len?}                                          | null                       |
// | copy_file                 | {fromPath, toPath, options?: {fromPathBaseDir,       | null                       |
// |                           |   toPathBaseDir}}                                    |                            |
// | rename                    | {oldPath, newPath, options?: {oldPathBaseDir,        | null                       |
// |                           |   newPathBaseDir}}                                   |                            |
// | remove                    | {path, options?: {baseDir, recursive}}               | null                       |
// | write_file                | {path, data: [bytes], options?: {baseDir, append,    | null                       |
// |                           |   create (true), createNew, mode}}                   |                            |
// | write_text_file           | {path, data: text, options? as write_file}           | null                       |
// | watch                     | {paths: [..], options?: {baseDir, recursive}}        | rid; events "fs-watch"     |
// |                           |                                                      | {rid, kind, paths}         |
// | unwatch                   | {rid}                                                | null                       |
//
// FileInfo: {isFile, isDirectory, isSymlink, size, mtime, atime, ctime (ms since
// the epoch), readonly, mode, uid, gid, dev, ino, nlink}. Handles are closed
// with "plugin:resources|close" {rid}.
#include <filesystem>
#include <mutex>

#include "framework/plugins/base_dirs.h"
#include "lib/utf8.h"
#include "platform/fs_watch.h"
#include "framework/plugins/path_text.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/registry.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace murmel {

namespace fs = std::filesystem;

using platform::File;

// open and create register this in ctx.resources, and read, write, seek, fstat and ftruncate find
// it again by rid. Those commands make no scope check of their own: the path was checked when the
// file was opened. The mutex makes the type unmovable, hence the shared pointer around it.
struct OpenFile {
  File file;
  std::mutex mutex;  // one operation at a time on the shared offset
  explicit OpenFile(File f) : file(std::move(f)) {}
};

// The state kept between two calls of read_text_file_lines_next. next_line changes pending and
// at_end and moves the file position, so its caller must hold the mutex.
struct LineReader {
  File file;
  std::string pending;  // read past the last line answered
  bool at_end = false;
  std::mutex mutex;
  explicit LineReader(File f) : file(std::move(f)) {}
};

namespace {

// Callers pass the text the page sent, not the resolved path, so a refusal does not tell where a
// link leads.
std::string forbidden(const std::string& path) { return "forbidden path: " + path; }

// True if one entry's pattern matches the resolved path. scoped calls it for the allow list and
// again for the deny list. Entries without a text "path" are skipped, so an empty list matches
// nothing.
bool scope_matches(const PluginContext& ctx, const std::vector<ScopeValue>& entries, const std::string& path) {
  // The path under test has its links resolved, so the cache folder must be resolved too: if it is
  // reached through a link, the unresolved prefix would not match.
  const std::string cache = generic_path_text(fs::weakly_canonical(ctx.app_cache));
  for (const auto& e : entries) {
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
    std::string pattern = e["path"].get<std::string>();
    // The slash in the test keeps a longer name such as "$APPCACHEX" from passing as this
    // variable.
    if (pattern == "$APPCACHE" || pattern.rfind("$APPCACHE/", 0) == 0) {
      // Without a known cache folder the pattern has no meaningful prefix, so the entry is skipped
      // rather than matched by its tail alone.
      if (ctx.app_cache.empty()) continue;
      pattern = cache + pattern.substr(9);
    } else {
      pattern = expand_scope_variables(pattern);
    }
    if (glob_match(pattern, path)) return true;
  }
  return false;
}

// Whether the last path component is resolved when it is a link. Keep serves commands that act on
// the link itself; Follow, the default of path_arg, gives the link's target.
enum class Last { Follow, Keep };

// The page's path made absolute, free of "..", resolved and checked against the scope.
Result<fs::path> scoped(PluginContext& ctx, const PluginRequest& req, const std::string& text,
                        const std::optional<std::string>& base_dir, Last last) {
  // A zero byte would end the path early in system calls that take C strings, so the path checked
  // and the path opened could differ.
  if (text.empty() || text.find('\0') != std::string::npos) return fail(forbidden(text));
  std::string full = text;
  // With a base the text is appended whatever it starts with: "img/a.png" and "/img/a.png" both
  // land below the base folder.
  if (base_dir) {
    auto base = base_directory(*base_dir);
    if (!base) return fail(base.error());
    full = generic_path_text(*base) + "/" + text;
  }
  // A relative path without baseDir is refused here, not read against the process's working
  // folder.
  if (!path_from_text(full).is_absolute()) return fail(forbidden(text));
  // Done on the path as given, before normalizing can fold a ".." away. Whole components are
  // compared, so a file named "a..b" passes.
  for (const auto& part : path_from_text(full))
    if (part == "..") return fail(forbidden(text));
  const fs::path lexical = path_from_text(normalize_path_text(full));
  std::error_code ec;
  fs::path resolved;
  // Resolves the folder and puts the last name back unresolved: for "a/link" the links in "a" are
  // followed while "link" stays. The root has no folder above it and takes the other branch.
  if (last == Last::Keep && lexical.has_parent_path() && lexical != lexical.root_path()) {
    resolved = fs::weakly_canonical(lexical.parent_path(), ec) / lexical.filename();
  } else {
    // weakly_canonical resolves the part that exists and appends the rest, so a file yet to be
    // created can be checked too.
    resolved = fs::weakly_canonical(lexical, ec);
  }
  if (ec) return fail(ec.message());
  // Without a plugin scope nothing is allowed, and a deny entry beats an allow entry. Both lists
  // see the resolved path, which is also what callers receive, so they must use it and not the
  // page's text.
  const auto& scope = req.scopes.plugin_scope;
  if (!scope || !scope_matches(ctx, scope->allow_entries, generic_path_text(resolved)) ||
      scope_matches(ctx, scope->deny_entries, generic_path_text(resolved)))
    return fail(forbidden(text));
  return resolved;
}

// The call's `key` path with `options.<base_key>`.
Result<fs::path> path_arg(PluginContext& ctx, const PluginRequest& req, const char* key, const char* base_key,
                          Last last = Last::Follow) {
  auto text = text_arg(req, req.args, key);
  if (!text) return fail(text.error());
  auto options = object_arg(req, req.args, "options");
  if (!options) return fail(options.error());
  auto base = optional_text_arg(req, *options, base_key);
  if (!base) return fail(base.error());
  return scoped(ctx, req, *text, *base, last);
}

Result<fs::path> path_arg(PluginContext& ctx, const PluginRequest& req, Last last = Last::Follow) {
  return path_arg(ctx, req, "path", "baseDir", last);
}

// Shared by stat, lstat and fstat. readonly looks at the three write bits of the mode: 0444 gives
// true, 0644 gives false; the caller's own rights are not asked.
Json file_info(const platform::FileInfo& st) {
  using platform::FileKind;
  return Json{{"isFile", st.kind == FileKind::Regular},
              {"isDirectory", st.kind == FileKind::Directory},
              {"isSymlink", st.kind == FileKind::Symlink},
              {"size", st.size},
              {"mtime", st.mtime_ms},
              {"atime", st.atime_ms},
              {"ctime", st.ctime_ms},
              {"readonly", (st.mode & 0222) == 0},
              {"mode", st.mode},
              {"uid", st.uid},
              {"gid", st.gid},
              {"dev", st.dev},
              {"ino", st.ino},
              {"nlink", st.nlink}};
}

using platform::OpenOptions;

// Turns the page's flags into OpenOptions. write_default is true for write_file and
// write_text_file and false for open, and it also serves as the default of create. An argument
// error fails the call before the file is opened.
Result<OpenOptions> open_options(const PluginRequest& req, const Json& options, bool write_default) {
  auto read = flag_arg(req, options, "read", false);
  auto write = flag_arg(req, options, "write", write_default);
  auto append = flag_arg(req, options, "append", false);
  auto truncate = flag_arg(req, options, "truncate", false);
  auto create = flag_arg(req, options, "create", write_default);
  auto create_new = flag_arg(req, options, "createNew", false);
  auto mode = optional_u64_arg(req, options, "mode");
  for (const auto* r : {&read, &write, &append, &truncate, &create, &create_new})
    if (!*r) return fail(r->error());
  if (!mode) return fail(mode.error());
  OpenOptions o;
  // append alone counts as writing, and a file opened without writing is opened for reading: no
  // flags reads, write alone only writes, read with write does both.
  o.write = *write || *append;
  o.read = *read || !o.write;
  o.append = *append;
  o.truncate = *truncate;
  o.create_new = *create_new;
  o.create = *create;
  // Keeps the permission bits and the three special ones: 0100644 becomes 0644. Without a mode the
  // default of OpenOptions stands.
  if (*mode) o.mode = static_cast<std::uint32_t>(**mode & 07777);
  return o;
}

OpenOptions reading() { return OpenOptions{}; }

// The resolved path carries no link at its end when it was checked, so a link
// put there since is refused rather than followed.
Result<File> open_file(const fs::path& path, OpenOptions o) {
  o.follow_last_link = false;
  return File::open(path, o);
}

// The call's scoped path with the open flags of its options.
Result<std::pair<fs::path, OpenOptions>> open_target(PluginContext& ctx, const PluginRequest& req, bool write_default) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  auto options = object_arg(req, req.args, "options");
  if (!options) return fail(options.error());
  auto o = open_options(req, *options, write_default);
  if (!o) return fail(o.error());
  return std::pair{*path, *o};
}

// Common end of write_file and write_text_file. The page's options decide on append, create,
// createNew and mode, while reading and writing are fixed here whatever it sent.
Result<Json> write_whole(PluginContext& ctx, const PluginRequest& req, const std::uint8_t* data, std::size_t size) {
  auto target = open_target(ctx, req, true);
  if (!target) return fail(target.error());
  auto& [path, o] = *target;
  o.read = false;
  o.write = true;
  // Without truncation shorter data would leave the old tail: 3 bytes written over a 10-byte file
  // must leave 3, not 3 new and 7 old.
  if (!o.append) o.truncate = true;
  auto file = open_file(path, o);
  if (!file) return fail(file.error());
  auto w = file->write_all(std::span(data, size));
  if (!w) return fail(w.error());
  return Json(nullptr);
}

// A missing len counts as 0, so truncate and ftruncate then empty the file.
Result<std::uint64_t> optional_len(const PluginRequest& req) {
  auto len = optional_u64_arg(req, req.args, "len");
  if (!len) return fail(len.error());
  return len->value_or(0);
}

using FsBody = Result<Json> (*)(PluginContext&, const PluginRequest&);

Result<Json> fs_exists(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  return Json(metadata_readable(*path));
}

Result<Json> fs_mkdir(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  auto options = object_arg(req, req.args, "options");
  if (!options) return fail(options.error());
  auto recursive = flag_arg(req, *options, "recursive", false);
  if (!recursive) return fail(recursive.error());
  auto mode = optional_u64_arg(req, *options, "mode");
  if (!mode) return fail(mode.error());
  // create_directories makes the missing parents as well and takes an existing folder as success.
  // It has no mode argument, so mode applies to the single-folder branch, 0777 by default.
  if (*recursive) {
    std::error_code ec;
    fs::create_directories(*path, ec);
    if (ec) return fail(platform::os_error_text(ec));
  } else if (auto made = platform::create_directory(*path, static_cast<std::uint32_t>(mode->value_or(0777)));
             !made) {
    return fail(made.error());
  }
  return Json(nullptr);
}

Result<Json> fs_read_file(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  auto bytes = read_file_bytes(*path);
  if (!bytes) return fail(bytes.error());
  return bytes_json(bytes->data(), bytes->size());
}

Result<Json> fs_read_text_file(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  auto text = read_file_text(*path);
  if (!text) return fail(text.error());
  return Json(*text);
}

// Reads nothing yet: it opens the file and registers a LineReader, whose rid the page passes to
// read_text_file_lines_next until that answers null.
Result<Json> fs_read_text_file_lines(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  auto file = open_file(*path, reading());
  if (!file) return fail(file.error());
  return Json(ctx.resources.add(std::make_shared<LineReader>(std::move(*file))));
}

// The next line without its line break, or nothing at the end of the file.
Result<std::optional<std::string>> next_line(LineReader& reader) {
  // Each pass answers from pending if it can and otherwise reads up to 8192 bytes more. For a file
  // "a\nb" the calls give "a", then "b" although no line break follows, then nothing; a final "\n"
  // adds no empty line.
  for (;;) {
    if (const auto newline = reader.pending.find('\n'); newline != std::string::npos) {
      std::string line = reader.pending.substr(0, newline);
      reader.pending.erase(0, newline + 1);
      return std::optional(std::move(line));
    }
    if (reader.at_end) {
      if (reader.pending.empty()) return std::optional<std::string>();
      // exchange empties pending, so the call after the last line finds nothing and reports the
      // end.
      return std::optional(std::exchange(reader.pending, std::string()));
    }
    std::uint8_t buf[8192];
    auto n = reader.file.read_some(buf);
    if (!n) return fail(n.error());
    // Zero bytes mean the end of the file; the loop runs once more to hand out what pending still
    // holds.
    if (*n == 0) reader.at_end = true;
    reader.pending.append(reinterpret_cast<const char*>(buf), *n);
  }
}

Result<Json> fs_read_text_file_lines_next(PluginContext& ctx, const PluginRequest& req) {
  auto reader = resource_arg<LineReader>(ctx, req);
  if (!reader) return fail(reader.error());
  // Two calls on one rid would otherwise mix up pending and the file position.
  std::lock_guard<std::mutex> lock((*reader)->mutex);
  auto line = next_line(**reader);
  if (!line) return fail(line.error());
  if (!*line) {
    close_resource_arg(ctx, req);
    return Json(nullptr);
  }
  std::string text = std::move(**line);
  // Windows line ends: "a\r\n" is cut at the "\n" and loses its "\r" here.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // Checked on the whole line, since a read may stop in the middle of a character. The bad line
  // has already left pending, so a further call goes on with the line after it.
  if (!is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return Json(text);
}

Result<Json> fs_read_dir(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  std::error_code ec;
  fs::directory_iterator it(*path, ec);
  if (ec) return fail(platform::os_error_text(ec));
  Json out = Json::array();
  // On an error increment turns the iterator into the end, so the loop stops and the check after
  // it reports the failure. increment also resets ec, so a failed symlink_status does not end the
  // listing; that entry shows false for all three kinds.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Asks about the entry itself: a link to a folder has isSymlink true and isDirectory false.
    const auto status = it->symlink_status(ec);
    out.push_back(Json{{"name", path_text(it->path().filename())},
                       {"isDirectory", fs::is_directory(status)},
                       {"isFile", fs::is_regular_file(status)},
                       {"isSymlink", fs::is_symlink(status)}});
  }
  if (ec) return fail(platform::os_error_text(ec));
  return out;
}

Result<Json> fs_open(PluginContext& ctx, const PluginRequest& req) {
  auto target = open_target(ctx, req, false);
  if (!target) return fail(target.error());
  auto file = open_file(target->first, target->second);
  if (!file) return fail(file.error());
  return Json(ctx.resources.add(std::make_shared<OpenFile>(std::move(*file))));
}

// read is left at the default of OpenOptions, whereas write_whole and fs_copy_file switch it off
// for their targets.
Result<Json> fs_create(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  OpenOptions o;
  o.write = true;
  o.create = true;
  o.truncate = true;
  auto file = open_file(*path, o);
  if (!file) return fail(file.error());
  return Json(ctx.resources.add(std::make_shared<OpenFile>(std::move(*file))));
}

Result<Json> fs_read(PluginContext& ctx, const PluginRequest& req) {
  auto file = resource_arg<OpenFile>(ctx, req);
  if (!file) return fail(file.error());
  auto len = u64_arg(req, req.args, "len");
  if (!len) return fail(len.error());
  // len comes from the page and sizes the buffer, so it is capped at 64 MiB (64 << 20 = 67108864
  // bytes). A larger request gets fewer bytes than asked and the page calls again.
  std::vector<std::uint8_t> buf(std::min<std::uint64_t>(*len, 64u << 20));
  std::lock_guard<std::mutex> lock((*file)->mutex);
  auto n = (*file)->file.read_some(buf);
  if (!n) return fail(n.error());
  return bytes_json(buf.data(), *n);
}

Result<Json> fs_write(PluginContext& ctx, const PluginRequest& req) {
  auto file = resource_arg<OpenFile>(ctx, req);
  if (!file) return fail(file.error());
  auto data = bytes_arg(req, req.args, "data");
  if (!data) return fail(data.error());
  std::lock_guard<std::mutex> lock((*file)->mutex);
  auto w = (*file)->file.write_all(std::span(data->data(), data->size()));
  if (!w) return fail(w.error());
  // Reached once write_all has reported no error, so the full length is answered and not a partial
  // count.
  return Json(data->size());
}

Result<Json> fs_seek(PluginContext& ctx, const PluginRequest& req) {
  auto file = resource_arg<OpenFile>(ctx, req);
  if (!file) return fail(file.error());
  auto offset = i64_arg(req, req.args, "offset");
  if (!offset) return fail(offset.error());
  auto whence = u64_arg(req, req.args, "whence");
  if (!whence) return fail(whence.error());
  // Must stay before the table lookup below, which has exactly three entries.
  if (*whence > 2) return fail("invalid args `whence` for command `seek`: expected 0, 1 or 2");
  const platform::Seek w[] = {platform::Seek::Start, platform::Seek::Current, platform::Seek::End};
  std::lock_guard<std::mutex> lock((*file)->mutex);
  // The offset is signed: -10 with whence 2 asks for the place 10 bytes before the end.
  auto at = (*file)->file.seek(*offset, w[*whence]);
  if (!at) return fail(at.error());
  return Json(*at);
}

Result<Json> stat_of(const fs::path& path, bool follow) {
  auto st = platform::path_info(path, follow);
  if (!st) return fail(st.error());
  return file_info(*st);
}

Result<Json> fs_stat(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  return stat_of(*path, true);
}

Result<Json> fs_lstat(PluginContext& ctx, const PluginRequest& req) {
  // Keep and the false below belong together: with Follow the link would already be replaced by
  // its target, and lstat could not report the link.
  auto path = path_arg(ctx, req, Last::Keep);
  if (!path) return fail(path.error());
  return stat_of(*path, false);
}

Result<Json> fs_fstat(PluginContext& ctx, const PluginRequest& req) {
  auto file = resource_arg<OpenFile>(ctx, req);
  if (!file) return fail(file.error());
  auto st = (*file)->file.info();
  if (!st) return fail(st.error());
  return file_info(*st);
}

Result<Json> fs_truncate(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req);
  if (!path) return fail(path.error());
  auto len = optional_len(req);
  if (!len) return fail(len.error());
  if (auto done = platform::truncate_path(*path, *len); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> fs_ftruncate(PluginContext& ctx, const PluginRequest& req) {
  auto file = resource_arg<OpenFile>(ctx, req);
  if (!file) return fail(file.error());
  auto len = optional_len(req);
  if (!len) return fail(len.error());
  // Taken so that the size does not change in the middle of a read, write or seek on the same
  // handle.
  std::lock_guard<std::mutex> lock((*file)->mutex);
  if (auto done = (*file)->file.truncate(*len); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> fs_copy_file(PluginContext& ctx, const PluginRequest& req) {
  // Both paths are checked before either file is opened, so a refused target leaves the disk
  // untouched.
  auto from = path_arg(ctx, req, "fromPath", "fromPathBaseDir");
  if (!from) return fail(from.error());
  auto to = path_arg(ctx, req, "toPath", "toPathBaseDir");
  if (!to) return fail(to.error());
  // Both ends opened without following a final link: a dangling link in the
  // folder must not make the copy land outside it.
  auto source = open_file(*from, reading());
  // The source is opened and queried before the target, because opening the target empties it: a
  // missing source leaves an old target intact.
  if (!source) return fail(source.error());
  auto st = source->info();
  if (!st) return fail(st.error());
  OpenOptions o;
  o.read = false;
  o.write = true;
  o.create = true;
  o.truncate = true;
  // Passes on the source's permission bits for a target that has to be created; the file type bits
  // are masked off.
  o.mode = st->mode & 07777;
  auto target = open_file(*to, o);
  if (!target) return fail(target.error());
  // Copies in pieces of up to 65536 bytes, so memory use does not grow with the file.
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    auto n = source->read_some(buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    auto w = target->write_all(std::span(buf.data(), *n));
    if (!w) return fail(w.error());
  }
  return Json(nullptr);
}

Result<Json> fs_rename(PluginContext& ctx, const PluginRequest& req) {
  // Keep at both ends: a link named by oldPath is moved itself, and one named by newPath is not
  // followed to its target.
  auto from = path_arg(ctx, req, "oldPath", "oldPathBaseDir", Last::Keep);
  if (!from) return fail(from.error());
  auto to = path_arg(ctx, req, "newPath", "newPathBaseDir", Last::Keep);
  if (!to) return fail(to.error());
  if (auto done = platform::rename_path(*from, *to); !done) return fail(done.error());
  return Json(nullptr);
}

Result<Json> fs_remove(PluginContext& ctx, const PluginRequest& req) {
  auto path = path_arg(ctx, req, Last::Keep);
  if (!path) return fail(path.error());
  auto options = object_arg(req, req.args, "options");
  if (!options) return fail(options.error());
  auto recursive = flag_arg(req, *options, "recursive", false);
  if (!recursive) return fail(recursive.error());
  // Not following means a link to a folder is seen as a link and goes to remove_file, so the
  // folder behind it is not emptied. A path that does not exist fails here.
  auto st = platform::path_info(*path, false);
  if (!st) return fail(st.error());
  if (st->kind == platform::FileKind::Directory) {
    if (*recursive) {
      std::error_code ec;
      fs::remove_all(*path, ec);  // does not follow links inside
      if (ec) return fail(platform::os_error_text(ec));
    } else if (auto done = platform::remove_directory(*path); !done) {
      return fail(done.error());
    }
  } else if (auto done = platform::remove_file(*path); !done) {
    return fail(done.error());
  }
  return Json(nullptr);
}

Result<Json> fs_write_file(PluginContext& ctx, const PluginRequest& req) {
  // data is decoded before the file is opened, because opening it may truncate: bad data leaves
  // the old content in place.
  auto data = bytes_arg(req, req.args, "data");
  if (!data) return fail(data.error());
  return write_whole(ctx, req, data->data(), data->size());
}

Result<Json> fs_write_text_file(PluginContext& ctx, const PluginRequest& req) {
  auto data = text_arg(req, req.args, "data");
  if (!data) return fail(data.error());
  // The length comes from the string, so zero bytes inside the text are written too.
  return write_whole(ctx, req, reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
}

Result<Json> fs_watch(PluginContext& ctx, const PluginRequest& req) {
  auto texts = text_list_arg(req, req.args, "paths");
  if (!texts) return fail(texts.error());
  auto options = object_arg(req, req.args, "options");
  if (!options) return fail(options.error());
  auto base = optional_text_arg(req, *options, "baseDir");
  if (!base) return fail(base.error());
  auto recursive = flag_arg(req, *options, "recursive", false);
  if (!recursive) return fail(recursive.error());
  std::vector<fs::path> paths;
  // One refused path fails the whole call before a watch is started.
  for (const auto& t : *texts) {
    auto p = scoped(ctx, req, t, *base, Last::Follow);
    if (!p) return fail(p.error());
    paths.push_back(*p);
  }
  auto watch = start_fs_watch(paths, *recursive);
  if (!watch) return fail(watch.error());
  // Registered before it runs, because the callback needs the rid to put into each event.
  const std::uint32_t rid = ctx.resources.add(*watch);
  AppHandle app = ctx.app;
  // The callback can run after this call has returned, so it holds copies of app and rid and not
  // references to locals or ctx.
  run_fs_watch(*watch, [app, rid](const std::string& kind, const std::vector<std::string>& changed) {
    if (app) app->emit("fs-watch", Json{{"rid", rid}, {"kind", kind}, {"paths", changed}});
  });
  return Json(rid);
}

Result<Json> fs_unwatch(PluginContext& ctx, const PluginRequest& req) {
  // The rid is looked up as an FsWatch first; if that fails, close_resource_arg is not reached and
  // nothing is closed.
  auto watch = resource_arg<FsWatch>(ctx, req);
  if (!watch) return fail(watch.error());
  close_resource_arg(ctx, req);
  return Json(nullptr);
}

}  // namespace

void register_fs_plugin(PluginContext& ctx) {
  // Maps each command name to its handler. The names are what pages call: "read_dir" is registered
  // as "plugin:fs|read_dir". A new command needs a row here and a function of type FsBody.
  const std::pair<const char*, FsBody> commands[] = {
      {"exists", fs_exists},
      {"mkdir", fs_mkdir},
      {"read_file", fs_read_file},
      {"read_text_file", fs_read_text_file},
      {"read_text_file_lines", fs_read_text_file_lines},
      {"read_text_file_lines_next", fs_read_text_file_lines_next},
      {"read_dir", fs_read_dir},
      {"open", fs_open},
      {"create", fs_create},
      {"read", fs_read},
      {"write", fs_write},
      {"seek", fs_seek},
      {"stat", fs_stat},
      {"lstat", fs_lstat},
      {"fstat", fs_fstat},
      {"truncate", fs_truncate},
      {"ftruncate", fs_ftruncate},
      {"copy_file", fs_copy_file},
      {"rename", fs_rename},
      {"remove", fs_remove},
      {"write_file", fs_write_file},
      {"write_text_file", fs_write_text_file},
      {"watch", fs_watch},
      {"unwatch", fs_unwatch}};
  // File operations may block on the disk: never on the page's thread.
  for (const auto& [name, body] : commands)
    register_plugin_handler(ctx, std::string("plugin:fs|") + name, task_handler(body));
}

}  // namespace murmel
