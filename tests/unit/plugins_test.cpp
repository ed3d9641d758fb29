/*
 * Sends plugin commands by name with JSON arguments through a plugin context, as a page does, and
 * checks the answers and their effects on disk. The fixture gives each of its tests a folder tree
 * of its own, reached through the XDG variables and HOME, and runs spawned jobs on a task runtime
 * that is drained at the end. The access gate stands before the handlers, so a command needs both
 * a grant and a handler to succeed. Plain tests call the functions for path texts, desktop entries
 * and the analytics key directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "framework/plugins/path_text.h"
#include "framework/plugins/shell_plugin_commands.h"
#include "framework/task_runtime.h"
#include "lib/installation.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/linux/desktop_entry.h"
#include "../support/plugin_call.h"

namespace murmel {
namespace {

namespace fs = std::filesystem;
using test::plugin_call;

// Reads the whole file. A file that does not exist gives an empty text, which the opener test
// needs while it waits for its log.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A context over temporary XDG folders: $APPCACHE is <tmp>/cache/com.murmel.app.
class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep the folders of tests that run at the same time apart.
    root_ = fs::temp_directory_path() / ("murmel-plugins-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run with the same process id may have left its folder behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "cache");
    fs::create_directories(root_ / "outside");
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("MURMEL_ANALYTICS_URL", "http://127.0.0.1:9/", 1);  // never the real service
    // Made after the variables are set, so that whatever it reads while being built already points
    // into the temporary tree.
    ctx_ = test::app_plugin_context(nullptr);
    ASSERT_TRUE(ctx_);
    // Jobs go to the fixture's own runtime, so that TearDown can wait for them.
    ctx_->spawn = [this](std::function<void()> job) { runtime_.spawn(std::move(job)); };
    cache_ = root_ / "cache" / "com.murmel.app";
    fs::create_directories(cache_);
  }
  void TearDown() override {
    // The order matters: jobs may still use the context and the files, so they finish first, then
    // the context goes and the folders last.
    runtime_.drain();
    ctx_.reset();
    fs::remove_all(root_);
  }

  test::Answer call(const std::string& name, const Json& args = Json::object()) {
    return plugin_call(*ctx_, name, args);
  }

  fs::path root_, cache_;
  std::unique_ptr<PluginContext> ctx_;
  TaskRuntime runtime_;
};

TEST_F(Plugins, GateRefusesBeforeAnyHandlerRuns) {
  bool ran = false;
  // With a handler in place, the refusal below can come only from the missing grant.
  register_plugin_handler(*ctx_, "plugin:window|close", [&](PluginContext&, const PluginRequest&, Responder r) {
    ran = true;
    r(answer_value("null"));
  });
  auto a = call("plugin:window|close");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "Command plugin:window|close not allowed by ACL");
  EXPECT_FALSE(ran);

  // A page the webview navigated to elsewhere gets nothing, not even a granted command.
  a = plugin_call(*ctx_, "plugin:app|version", Json::object(), CallOrigin{"main", "main", false, "https://x.org/"});
  EXPECT_EQ(a.value, "Command plugin:app|version not allowed by ACL");
  // The overlay holds the same grants as the main window.
  a = plugin_call(*ctx_, "plugin:app|version", Json::object(), CallOrigin{"overlay", "overlay", true, ""});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "0.1.3");
}

TEST_F(Plugins, GrantedKeysWithoutHandlerAreRejectedAndTheShellCanAddHandlers) {
  // These keys pass the gate but have no handler in this context. Their message differs from the
  // one for a missing grant, so the two causes can be told apart.
  for (const char* key : {"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive", "plugin:window|show"}) {
    auto a = call(key);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("Command ") + key + " is granted but no plugin handles it");
  }
  std::string seen;
  register_plugin_handler(*ctx_, "plugin:window|show", [&](PluginContext&, const PluginRequest& req, Responder r) {
    // The handler gets the command without its plugin prefix: "plugin:window|show" arrives as
    // "show".
    seen = req.command + " " + req.args.dump();
    r(answer_value("true"));
  });
  auto a = call("plugin:window|show", Json{{"label", "main"}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(seen, "show {\"label\":\"main\"}");

  // A throwing handler still answers its call, once.
  int answers = 0;
  register_plugin_handler(*ctx_, "plugin:window|hide", [](PluginContext&, const PluginRequest&, Responder) {
    throw std::runtime_error("boom");
  });
  // Called directly with a counting callback, because call returns a single answer and could not
  // show a second one.
  handle_plugin_call(*ctx_, "plugin:window|hide", Json::object(), CallOrigin{"main", "main", true, ""},
                     [&](CallAnswer c) {
                       ++answers;
                       EXPECT_FALSE(c.ok);
                       // The answer travels as JSON text, hence the quotes inside the string.
                       EXPECT_EQ(c.json, "\"plugin:window|hide failed: boom\"");
                     });
  EXPECT_EQ(answers, 1);
}

// The registry holds what the builder's list names, made in the list's order
// with the options of each registration, and nothing else.
TEST_F(Plugins, TheRegistryIsBuiltFromTheRegistrationList) {
  std::vector<std::string> made;
  // Makes a factory that notes its name and options in made instead of registering handlers. It
  // holds made by reference, so it may run only while made exists.
  const auto recording = [&](const char* name) {
    return PluginFactory([&made, name](PluginContext&, const Json& options) -> Status {
      made.push_back(std::string(name) + " " + options.dump());
      return {};
    });
  };
  // The second argument is the registration list, the third the factories. autostart is registered
  // without a factory here and is still accepted.
  auto only_some = make_plugin_context(
      nullptr, {{"dialog", Json{{"n", 1}}}, {"autostart", Json{{"args", {"--hidden"}}}}, {"global-shortcut", Json::object()}},
      {{"dialog", recording("dialog")}, {"global-shortcut", recording("global-shortcut")}});
  ASSERT_TRUE(only_some) << only_some.error();
  // autostart is absent because no factory was given for it; its options still reach the context,
  // as the next check shows.
  EXPECT_EQ(made, (std::vector<std::string>{"dialog {\"n\":1}", "global-shortcut {}"}));
  EXPECT_EQ((*only_some)->autostart_args, std::vector<std::string>{"--hidden"});
  // fs is not in the list, so its command is granted but nobody answers it.
  EXPECT_EQ(plugin_call(**only_some, "plugin:fs|read_text_file", Json{{"path", "x"}}).value,
            "Command plugin:fs|read_text_file is granted but no plugin handles it");
  EXPECT_TRUE(plugin_call(**only_some, "plugin:app|version").ok);  // built-in modules are always there

  // The program's own list: start at login starts it silently.
  EXPECT_EQ(ctx_->autostart_args, std::vector<std::string>{"--silent"});
  EXPECT_TRUE(ctx_->open_js_links_on_click);

  struct Case {
    PluginRegistration plugin;
    const char* error;
  };
  // Besides the unknown name, each row has one unusable option. The analytics row lacks endpoint
  // altogether, and a missing option is reported with the same text as one of the wrong type.
  const Case refused[] = {
      {{"nope", {}}, "unknown plugin nope"},
      {{"autostart", Json{{"args", "--silent"}}}, "plugin autostart: option args is not a list of texts"},
      {{"analytics", Json{{"app_key", "k"}}}, "plugin analytics: option endpoint is not a text"},
      {{"opener", Json{{"open_js_links_on_click", 1}}},
       "plugin opener: option open_js_links_on_click is not a boolean"},
  };
  for (const Case& c : refused) {
    auto ctx = make_plugin_context(nullptr, {c.plugin});
    ASSERT_FALSE(ctx) << c.plugin.name;
    EXPECT_EQ(ctx.error(), c.error);
  }
}

TEST_F(Plugins, EveryGrantedCommandHasAHandlerHereOrInTheShell) {
  // The shell registers the modules bound to windows, menus and the desktop
  // session, from this list.
  std::set<std::string> shell;
  // The keys are put together in the same form as in the access tables, "plugin:" + plugin + "|" +
  // command, so that the sets can be compared.
  for (const auto& [plugin, commands] : shell_plugin_commands())
    for (const auto& c : commands) shell.insert("plugin:" + plugin + "|" + c);
  const auto& granted = app_access_tables()->granted_commands;
  std::vector<std::string> missing;
  for (const auto& [key, grants] : granted)
    if (!shell.contains(key) && !ctx_->handlers.contains(key)) missing.push_back(key);
  // The expected rest is exactly the two scope names. Any further key here is a command that pages
  // may call and nobody answers.
  EXPECT_EQ(missing, (std::vector<std::string>{"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"}));
  // A name the tables do not grant would never be reached: a misspelling.
  for (const auto& key : shell) {
    EXPECT_TRUE(granted.contains(key)) << key;
    EXPECT_FALSE(ctx_->handlers.contains(key)) << key << " is handled twice";
  }
}

TEST_F(Plugins, ArgumentsOfTheWrongShapeAreRejectedWithTheirKey) {
  auto a = call("plugin:fs|read_text_file", Json::object());
  // The message names the argument and the command first and then the cause: here a missing key,
  // below a wrong type and a number out of range.
  EXPECT_EQ(a.value, "invalid args `path` for command `read_text_file`: command read_text_file missing required key path");
  a = call("plugin:fs|read_text_file", Json{{"path", 3}});
  EXPECT_EQ(a.value, "invalid args `path` for command `read_text_file`: invalid type: integer `3`, expected a string");
  // A byte ends at 255, so the 256 refuses the whole list although the 1 before it fits.
  a = call("plugin:fs|write_file", Json{{"path", (cache_ / "x").string()}, {"data", {1, 256}}});
  EXPECT_EQ(a.value, "invalid args `data` for command `write_file`: invalid type: integer `256`, expected u8");
}

TEST_F(Plugins, FsScopeKeepsEveryPathInsideTheCacheFolder) {
  fs::create_directories(cache_ / "sub");
  std::ofstream(root_ / "outside" / "secret.txt") << "secret";
  std::ofstream(cache_ / "sub" / "in.txt") << "inside";
  // Three links: one to a folder outside, one to a file outside that does not exist yet, and one
  // that stays inside.
  fs::create_directory_symlink(root_ / "outside", cache_ / "escape");
  fs::create_symlink(root_ / "outside" / "new.txt", cache_ / "dangling");
  fs::create_symlink(cache_ / "sub" / "in.txt", cache_ / "alias");
  fs::create_directories(root_ / "cache" / "com.murmel.appx");  // shares the prefix, yet outside
  std::ofstream(root_ / "cache" / "com.murmel.appx" / "in.txt") << "inside";

  struct Case {
    std::string path;
    Json options;
    bool allowed;
  };
  const std::string c = cache_.string();
  const Case cases[] = {
      {c + "/sub/in.txt", nullptr, true},
      {c + "//sub/./in.txt", nullptr, true},
      {"sub/in.txt", Json{{"baseDir", "AppCache"}}, true},
      {c + "/alias", nullptr, true},                        // a link that stays inside
      {c, nullptr, false},                                  // in scope, but a folder: the read fails
      {c + "/sub/../sub/in.txt", nullptr, false},           // ".." is refused even when it stays inside
      {c + "/../com.murmel.app/sub/in.txt", nullptr, false},
      {(root_ / "outside" / "secret.txt").string(), nullptr, false},
      {"/etc/passwd", nullptr, false},
      {"sub/in.txt", nullptr, false},                       // relative without a base folder
      {"../outside/secret.txt", Json{{"baseDir", "AppCache"}}, false},
      {c + "/escape/secret.txt", nullptr, false},           // through a link to a folder outside
      {c + "x/in.txt", nullptr, false},                     // a sibling that shares the prefix
  };
  for (const auto& k : cases) {
    Json args{{"path", k.path}};
    // A null in the table means that the call carries no options key at all.
    if (!k.options.is_null()) args["options"] = k.options;
    auto a = call("plugin:fs|read_text_file", args);
    EXPECT_EQ(a.ok, k.allowed) << k.path << " -> " << a.value;
    if (k.allowed) {
      EXPECT_EQ(a.value, "inside");
    } else if (k.path != c) {
      // The message repeats the path as the page sent it, not the folder a link or a base
      // directory leads to. The cache folder itself is exempt, since it fails later, at the read.
      EXPECT_EQ(a.value, "forbidden path: " + k.path);
    }
  }

  // Writes through a dangling link that points outside create nothing there.
  const std::string dangling = c + "/dangling";
  // Creating a file through this link would make new.txt in the outside folder. The three calls
  // cover the ways to create a file: writing text, copying and opening with create.
  EXPECT_FALSE(call("plugin:fs|write_text_file", Json{{"path", dangling}, {"data", "x"}}).ok);
  EXPECT_FALSE(call("plugin:fs|copy_file", Json{{"fromPath", c + "/sub/in.txt"}, {"toPath", dangling}}).ok);
  EXPECT_FALSE(call("plugin:fs|open", Json{{"path", dangling}, {"options", {{"write", true}, {"create", true}}}}).ok);
  EXPECT_FALSE(fs::exists(root_ / "outside" / "new.txt"));

  // A link inside may itself be examined and removed; its target stays.
  auto l = call("plugin:fs|lstat", Json{{"path", c + "/escape"}});
  ASSERT_TRUE(l.ok) << l.value;
  EXPECT_TRUE(l.value["isSymlink"]);
  // stat follows the link and so leaves the scope, while lstat above looks at the link itself.
  EXPECT_FALSE(call("plugin:fs|stat", Json{{"path", c + "/escape"}}).ok);
  EXPECT_TRUE(call("plugin:fs|remove", Json{{"path", c + "/escape"}}).ok);
  EXPECT_TRUE(fs::exists(root_ / "outside" / "secret.txt"));
  // Both ends of a rename must lie in the scope; the refused call leaves the source where it was.
  EXPECT_FALSE(call("plugin:fs|rename", Json{{"oldPath", c + "/sub/in.txt"}, {"newPath", (root_ / "outside" / "moved").string()}}).ok);
  EXPECT_TRUE(fs::exists(cache_ / "sub" / "in.txt"));
}

TEST_F(Plugins, FsCommandsWorkOnFilesFoldersAndHandles) {
  const std::string c = cache_.string();
  // Sends an fs command that must succeed and returns its value. A failure is reported but does
  // not stop the test.
  auto ok = [&](const std::string& name, const Json& args) {
    auto a = call("plugin:fs|" + name, args);
    EXPECT_TRUE(a.ok) << name << ": " << a.value;
    return a.value;
  };
  ok("mkdir", Json{{"path", c + "/a/b"}, {"options", {{"recursive", true}}}});
  EXPECT_EQ(ok("exists", Json{{"path", c + "/a/b"}}), true);
  EXPECT_EQ(ok("exists", Json{{"path", c + "/nope"}}), false);
  ok("write_file", Json{{"path", c + "/a/bytes"}, {"data", {0, 1, 2, 255}}});
  EXPECT_EQ(ok("read_file", Json{{"path", c + "/a/bytes"}}), Json({0, 1, 2, 255}));
  ok("write_text_file", Json{{"path", c + "/a/t.txt"}, {"data", "one\r\ntwo\n"}});
  ok("write_text_file", Json{{"path", c + "/a/t.txt"}, {"data", "three"}, {"options", {{"append", true}}}});
  EXPECT_EQ(slurp(cache_ / "a" / "t.txt"), "one\r\ntwo\nthree");

  // The answer is a resource id. Each further call with it gives one line without its line ending,
  // be it CRLF or LF, and null after the last.
  const Json lines = ok("read_text_file_lines", Json{{"path", c + "/a/t.txt"}});
  std::vector<Json> got;
  // The fourth round should bring the null; the bound keeps a reader that never ends from hanging
  // the test.
  for (int i = 0; i < 5; ++i) {
    got.push_back(ok("read_text_file_lines_next", Json{{"rid", lines}}));
    if (got.back().is_null()) break;
  }
  EXPECT_EQ(got, (std::vector<Json>{"one", "two", "three", nullptr}));
  // Reaching the end has released the resource, so its id is no longer known.
  EXPECT_EQ(call("plugin:fs|read_text_file_lines_next", Json{{"rid", lines}}).value,
            "resource id " + lines.dump() + " is invalid");

  const Json rid = ok("open", Json{{"path", c + "/a/h"}, {"options", {{"read", true}, {"write", true}, {"create", true}}}});
  EXPECT_EQ(ok("write", Json{{"rid", rid}, {"data", {104, 101, 108, 108, 111}}}), 5);
  // whence 0 counts from the start of the file, and the answer is the new position. The three
  // bytes read next are therefore "ell" out of "hello".
  EXPECT_EQ(ok("seek", Json{{"rid", rid}, {"offset", 1}, {"whence", 0}}), 1);
  EXPECT_EQ(ok("read", Json{{"rid", rid}, {"len", 3}}), Json({101, 108, 108}));
  ok("ftruncate", Json{{"rid", rid}, {"len", 2}});
  EXPECT_EQ(ok("fstat", Json{{"rid", rid}})["size"], 2);
  EXPECT_TRUE(call("plugin:resources|close", Json{{"rid", rid}}).ok);
  // The id ended with the close, although the file is still there.
  EXPECT_FALSE(call("plugin:fs|read", Json{{"rid", rid}, {"len", 1}}).ok);

  ok("copy_file", Json{{"fromPath", c + "/a/bytes"}, {"toPath", c + "/a/copy"}});
  ok("rename", Json{{"oldPath", c + "/a/copy"}, {"newPath", c + "/a/moved"}});
  ok("truncate", Json{{"path", c + "/a/moved"}, {"len", 1}});
  const Json st = ok("stat", Json{{"path", c + "/a/moved"}});
  EXPECT_EQ(st["size"], 1);
  EXPECT_EQ(st["isFile"], true);

  Json names = Json::array();
  for (const auto& e : ok("read_dir", Json{{"path", c + "/a"}})) names.push_back(e["name"]);
  // A folder is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, Json({"b", "bytes", "h", "moved", "t.txt"}));

  // Without recursive only an empty folder can be removed. The error is the text of the system's
  // own code.
  auto a = call("plugin:fs|remove", Json{{"path", c + "/a"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, platform::os_error_text(ENOTEMPTY));
  ok("remove", Json{{"path", c + "/a"}, {"options", {{"recursive", true}}}});
  EXPECT_FALSE(fs::exists(cache_ / "a"));
  EXPECT_EQ(call("plugin:fs|read_file", Json{{"path", c + "/a/bytes"}}).value, platform::os_error_text(ENOENT));
}

// Records the events the plugins emit; the pages' side of the shell.
class RecordingApp final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override {
    // Events can arrive on another thread while the test searches the list, so both sides take the
    // mutex.
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(Json{{"event", std::string(event)}, {"payload", payload}});
  }
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void spawn_task(std::function<void()> job) override { std::thread(std::move(job)).detach(); }
  std::mutex mutex;
  std::vector<Json> events;
};

TEST_F(Plugins, FsWatchReportsChangesAsEvents) {
  auto app = std::make_shared<RecordingApp>();
  // The context was built without an app; the watch needs one to emit its events to.
  ctx_->app = app;
  // Made before the watch starts: the new file two levels down is reported only if the recursive
  // watch covers the folders that already exist.
  fs::create_directories(cache_ / "deep" / "er");
  const Json rid = call("plugin:fs|watch", Json{{"paths", {cache_.string()}}, {"options", {{"recursive", true}}}}).value;
  ASSERT_TRUE(rid.is_number()) << rid;
  EXPECT_EQ(call("plugin:fs|watch", Json{{"paths", {"/tmp"}}}).value, "forbidden path: /tmp");

  std::ofstream(cache_ / "deep" / "er" / "new.txt") << "x";
  const Json want{{"event", "fs-watch"},
                  {"payload", {{"rid", rid}, {"kind", "create"}, {"paths", {(cache_ / "deep" / "er" / "new.txt").string()}}}}};
  bool seen = false;
  // Waits up to 100 times 20 ms, about two seconds, and stops as soon as the event is there. Other
  // events in the list are ignored.
  for (int i = 0; i < 100 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Taken after the sleep and released at the end of each round, so that emit can get in
    // between.
    std::lock_guard<std::mutex> lock(app->mutex);
    seen = std::find(app->events.begin(), app->events.end(), want) != app->events.end();
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(call("plugin:fs|unwatch", Json{{"rid", rid}}).ok);
  // unwatch must also give up the resource behind the id.
  EXPECT_EQ(ctx_->resources.size(), 0u);
  const std::size_t before = app->events.size();
  std::ofstream(cache_ / "after.txt") << "x";
  // Leaves time for an event that must not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard<std::mutex> lock(app->mutex);
  EXPECT_EQ(app->events.size(), before);
}

TEST(PathText, LexicalOperations) {
  struct Case {
    const char* op;
    std::vector<std::string> in;
    std::string out;
  };
  // normalize lets ".." cancel the part before it: in "a/../../b" the first cancels a and the
  // second stays, while at the root it is dropped. join treats "/b" as just another part, so "a",
  // "/b", "../c" become "a/c"; resolve starts anew at an absolute part and otherwise builds on the
  // working folder. A leading dot starts no extension.
  const Case cases[] = {
      {"normalize", {"/a/./b/../c//d/"}, "/a/c/d"},
      {"normalize", {"a/../../b"}, "../b"},
      {"normalize", {"/../x"}, "/x"},
      {"normalize", {""}, "."},
      {"basename", {"/a/b.txt/", ""}, "b.txt"},
      {"basename", {"/a/b.txt", ".txt"}, "b"},
      {"basename", {"/", ""}, ""},
      {"dirname", {"/a/b"}, "/a"},
      {"dirname", {"/a"}, "/"},
      {"dirname", {"a"}, "."},
      {"extname", {"/a/b.tar.gz"}, "gz"},
      {"extname", {"/a/.bashrc"}, ""},
      {"extname", {"/a.d/b"}, ""},
      {"join", {"a", "/b", "", "../c"}, "a/c"},
      {"join", {"/x", "y/"}, "/x/y"},
      {"resolve", {"a", "/b", "c"}, "/b/c"},
      {"resolve", {"a", ".."}, "/cwd"},
  };
  for (const auto& k : cases) {
    std::string got;
    const std::string op = k.op;
    if (op == "normalize") got = normalize_path_text(k.in[0]);
    // Reads a second input, so each basename row must give an extension, if only an empty one.
    if (op == "basename") got = path_basename(k.in[0], k.in[1]);
    if (op == "dirname") got = path_dirname(k.in[0]);
    if (op == "extname") got = path_extname(k.in[0]);
    if (op == "join") got = path_join(k.in);
    // The fixed working folder keeps the result independent of where the tests are started.
    if (op == "resolve") got = path_resolve(k.in, "/cwd");
    EXPECT_EQ(got, k.out) << op << " " << ::testing::PrintToString(k.in);
  }
}

TEST_F(Plugins, PathCommandsAndBaseFolders) {
  EXPECT_EQ(call("plugin:path|resolve_directory", Json{{"directory", "AppCache"}}).value, cache_.string());
  // The path is appended and normalized as text: "x/../y" gives "y" without a folder x on disk.
  EXPECT_EQ(call("plugin:path|resolve_directory", Json{{"directory", "AppConfig"}, {"path", "x/../y"}}).value,
            (root_ / "config" / "com.murmel.app" / "y").string());
  EXPECT_EQ(call("plugin:path|resolve_directory", Json{{"directory", "Home"}}).value, root_.string());
  EXPECT_EQ(call("plugin:path|resolve_directory", Json{{"directory", "Nowhere"}}).value, "unknown base directory Nowhere");
  EXPECT_EQ(call("plugin:path|is_absolute", Json{{"path", "rel"}}).value, false);
  EXPECT_EQ(call("plugin:path|join", Json{{"paths", {"/a", "b"}}}).value, "/a/b");
  EXPECT_EQ(call("plugin:path|basename", Json{{"path", "/a/b.wav"}, {"ext", ".wav"}}).value, "b");

  fs::create_directories(root_ / "config");
  // The desktop's list of user folders. $HOME in it stands for the HOME that SetUp set, so the
  // download folder lies in the temporary tree, and the comment line is skipped.
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  EXPECT_EQ(call("plugin:path|resolve_directory", Json{{"directory", "Download"}}).value,
            (root_ / "Downloads").string());
}

TEST(DesktopExec, ArgumentsAreQuotedAndEscaped) {
  struct Case {
    std::string in, out;
  };
  // Two layers of escaping meet in an Exec line. Inside quotes a special character gets a
  // backslash, and the entry's string rules then double each backslash: a quote comes out behind
  // two backslashes, and a backslash as four. A blank only needs the quotes. A percent sign would
  // start a field code, so it is doubled, and an empty argument must be quoted to exist at all.
  const Case cases[] = {
      {"/usr/bin/murmel", "/usr/bin/murmel"},
      {"--silent", "--silent"},
      {"/opt/My Apps/murmel", "\"/opt/My Apps/murmel\""},
      {"/opt/a\"b$c`d", "\"/opt/a\\\\\"b\\\\$c\\\\`d\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/100%", "/opt/100%%"},
      {"", "\"\""},
  };
  for (const auto& k : cases) EXPECT_EQ(platform::desktop_exec_argument(k.in), k.out) << k.in;
}

TEST_F(Plugins, AutostartEntryStartsTheProgramSilently) {
  EXPECT_EQ(call("plugin:autostart|is_enabled").value, false);
  EXPECT_TRUE(call("plugin:autostart|disable").ok);  // nothing to remove is no error
  ASSERT_TRUE(call("plugin:autostart|enable").ok);
  const fs::path entry = root_ / "config" / "autostart" / "com.murmel.app.desktop";
  const std::string text = slurp(entry);
  // rfind from position 0 can match only at the very start, so this checks the first line.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The line breaks on both sides make sure that this is the whole line, with nothing after
  // --silent.
  EXPECT_NE(text.find("\nExec=" + platform::desktop_exec_argument(platform::program_path()->string()) + " --silent\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(call("plugin:autostart|is_enabled").value, true);
  ASSERT_TRUE(call("plugin:autostart|disable").ok);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(call("plugin:autostart|is_enabled").value, false);
}

TEST_F(Plugins, HttpFetchAcceptsOnlyTheAllowListOverHttps) {
  struct Case {
    const char* url;
    bool allowed;
  };
  // The host decides, compared without regard to case. Subdomains such as eu.plausible.io pass,
  // but a name that merely begins with an allowed host does not, and a port or a user name in the
  // address also leads to a refusal.
  const Case cases[] = {
      {"https://github.com/owner/repo/releases", true},
      {"https://GitHub.com/x?y=1#z", true},
      {"https://huggingface.co", true},
      {"https://eu.plausible.io/api/event", true},
      {"https://sdk.statsnest.io/v1.js", true},
      {"http://github.com/owner", false},             // https only
      {"ftp://github.com/x", false},
      {"https://github.com.evil.example/x", false},
      {"https://github.com:8443/x", false},
      {"https://user@github.com/x", false},
      {"https://evil.example?.plausible.io/x", false},  // the query is no part of the host
      {"https://evil.example#.statsnest.io/x", false},
      {"https://.plausible.io/x", false},  // an empty first label is no host name
      {"https://a..plausible.io/x", false},
      {"https://example.org/", false},
      {"not a url", false},
  };
  for (const auto& k : cases) {
    auto a = call("plugin:http|fetch", Json{{"clientConfig", {{"method", "GET"}, {"url", k.url}}}});
    EXPECT_EQ(a.ok, k.allowed) << k.url << " -> " << a.value;
    if (!k.allowed) {
      EXPECT_EQ(a.value, std::string("url not allowed on the configured scope: ") + k.url);
    } else {
      // An accepted fetch answers with a resource id; cancelling it at once leaves no request
      // open.
      EXPECT_TRUE(call("plugin:http|fetch_cancel", Json{{"rid", a.value}}).ok);
    }
  }
  // A line break in a value would begin another header in the request, so the whole call is
  // refused. The message names the header, not its value.
  auto a = call("plugin:http|fetch", Json{{"clientConfig", {{"url", "https://github.com/"}, {"headers", Json::array({Json::array({"X", "a\r\nB: c"})})}}}});
  EXPECT_EQ(a.value, "invalid header name or value: X");
}

TEST_F(Plugins, OpenerStartsTheDesktopOpenerForScopedLinks) {
  const fs::path script = root_ / "opener.sh", log = root_ / "opened.txt";
  // Writes each argument on a line of its own. An address that was split at a blank or run through
  // a shell would look different in the log; "$(id)" must arrive unchanged.
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log.string() << "'; done\n";
  fs::permissions(script, fs::perms::owner_all);
  ::setenv("MURMEL_OPENER", script.c_str(), 1);

  // Besides the schemes outside the scope, a blank is enough to refuse a mailto or https link.
  for (const char* url : {"mailto:a@b.example?subject=hi there", "file:///etc/passwd", "javascript:alert(1)",
                          "https://x.example/a b", "ssh://host"}) {
    auto a = call("plugin:opener|open_url", Json{{"url", url}});
    EXPECT_FALSE(a.ok) << url;
    EXPECT_EQ(a.value, std::string("Not allowed to open url ") + url);
  }
  // The address alone would be accepted; it is the choice of a program that is refused.
  EXPECT_EQ(call("plugin:opener|open_url", Json{{"url", "https://x.example/"}, {"with", "firefox"}}).value,
            "Not allowed to open with firefox");
  const std::vector<std::string> urls = {"mailto:a@b.example", "tel:+49301234", "http://x.example/a?b=$(id)",
                                         "https://x.example/"};
  for (const auto& u : urls) EXPECT_TRUE(call("plugin:opener|open_url", Json{{"url", u}}).ok) << u;
  std::ofstream(cache_ / "rec.wav") << "x";
  // The opener is given the folder that holds the file, not the file itself, so the fifth line of
  // the log is the cache folder.
  EXPECT_TRUE(call("plugin:opener|reveal_item_in_dir", Json{{"path", (cache_ / "rec.wav").string()}}).ok);
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", Json{{"path", "rel.wav"}}).value, "path rel.wav is not absolute");

  // The opener runs on its own; wait for all five lines.
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    lines = slurp(log);
    // Counts line ends, so a last line that is only half written does not end the wait. After
    // about five seconds the loop gives up, and the comparison below shows what is missing.
    if (std::count(lines.begin(), lines.end(), '\n') >= 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<std::string> got;
  std::istringstream in(lines);
  for (std::string l; std::getline(in, l);) got.push_back(l);
  // The opener processes run side by side and may write in any order, so both lists are sorted.
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = urls;
  want.push_back(cache_.string());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  ::unsetenv("MURMEL_OPENER");
}

TEST_F(Plugins, AppCommandsAndListeners) {
  EXPECT_EQ(call("plugin:app|name").value, "Murmel");
  EXPECT_EQ(call("plugin:app|identifier").value, "com.murmel.app");
  EXPECT_EQ(call("plugin:app|bundle_type").value, nullptr);
  EXPECT_EQ(call("plugin:app|loomkit_version").value, "0.1.3");
  const Json id = call("plugin:app|register_listener", Json{{"event", "theme-changed"}}).value;
  ASSERT_TRUE(id.is_number());
  // Event and id must both fit. The refused call leaves the listener in place, as the removal
  // after it shows.
  EXPECT_FALSE(call("plugin:app|remove_listener", Json{{"event", "other"}, {"id", id}}).ok);
  EXPECT_TRUE(call("plugin:app|remove_listener", Json{{"event", "theme-changed"}, {"id", id}}).ok);
  EXPECT_TRUE(ctx_->app_listeners.empty());
}

}  // namespace
}  // namespace murmel

namespace murmel {
namespace {

TEST(Installation, AnalyticsKeyHasItsShippedShapeAndCanBeReplaced) {
  ::unsetenv("MURMEL_ANALYTICS_KEY");
  const std::string key = analytics_app_key();
  // Two characters for "A-", two letters, a dash and ten digits make 15.
  EXPECT_EQ(key.size(), 15u);
  EXPECT_TRUE(std::regex_match(key, std::regex("A-[A-Z]{2}-[0-9]{10}"))) << key;
  ::setenv("MURMEL_ANALYTICS_KEY", "A-US-1111111111", 1);
  // The variable is looked up again on this call; the key returned earlier is not kept.
  EXPECT_EQ(analytics_app_key(), "A-US-1111111111");
  ::unsetenv("MURMEL_ANALYTICS_KEY");
}

}  // namespace
}  // namespace murmel
