/*
 * Sends calls through the bridge with no window or web page behind it. A page message is parsed
 * into a command and arguments, route_call passes it to the plugin road or the dispatcher, and the
 * responder stores the answer in an Answered that the test inspects. Everything runs on the test's
 * own thread, so the answer is expected as soon as route_call returns. Each Answered is declared
 * before its Call, because the responder writes to it by reference, even while the Call is being
 * destroyed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "commands/dispatcher.h"
#include "framework/bridge.h"
#include "framework/plugins/registry.h"

namespace murmel {
namespace {

// An application without windows, like the headless host.
struct NoWindowsApp final : App {
  void emit(std::string_view, const Json&) override {}
  WindowRef get_window(std::string_view) override { return nullptr; }
  // Does nothing, so a command that asks the application to exit cannot end the test process.
  void exit(int) override {}
  // Runs the job before returning, so a command that hands its work to a task has also finished
  // when the checks begin.
  void spawn_task(std::function<void()> job) override { job(); }
};

// Counting apart from the stored answer reveals a second answer even when it equals the first.
struct Answered {
  int count = 0;
  std::optional<CallAnswer> last;
};

// The responder keeps a reference to out, which must therefore outlive the call and any copy of
// its responder.
Call make_call(const std::string& name, Answered& out) {
  Call call;
  call.command = name;
  call.respond = answer_once(name, [&out](CallAnswer a) {
    ++out.count;
    out.last = a;
  });
  return call;
}

// The road a name takes: the command gate and the plugins for "plugin:"
// names, the real dispatcher for the rest, "not found" for what nobody handles.
TEST(BridgeRouting, NamesTakeTheirRoad) {
  AppHandle app = std::make_shared<NoWindowsApp>();
  PluginContext plugins;
  plugins.tables = app_access_tables();
  register_plugin_handler(plugins, "plugin:window|show", inline_handler([](PluginContext&, const PluginRequest&) {
                            return Result<Json>(Json("shown"));
                          }));
  struct Case {
    const char* window;
    const char* name;
    bool ok;
    const char* json;
  };
  // The expected text is JSON, so strings carry their own quotes. "plugin:shell|execute" has no
  // handler here either, yet the answer must be the gate's refusal, which shows that the gate
  // comes first.
  const Case cases[] = {
      {"main", "plugin:shell|execute", false, "\"Command plugin:shell|execute not allowed by ACL\""},
      {"elsewhere", "plugin:window|show", false, "\"Command plugin:window|show not allowed by ACL\""},
      {"overlay", "plugin:window|show", true, "\"shown\""},
      {"main", "no_such_command", false, "\"Command no_such_command not found\""},
      {"main", "show_main_window", true, "null"},  // no window "main" here
  };
  for (const Case& c : cases) {
    Answered out;
    Call call = make_call(c.name, out);
    route_call(app, call, dispatch_command, [&](Call& pc) {
      handle_plugin_call(plugins, pc.command, Json::object(), CallOrigin{c.window, c.window, true, ""}, pc.respond);
    });
    // Has to stop the test on failure, because last is empty until an answer arrives and is
    // dereferenced next.
    ASSERT_EQ(out.count, 1) << c.name;
    EXPECT_EQ(out.last->ok, c.ok) << c.window << " " << c.name;
    EXPECT_EQ(out.last->json, c.json) << c.window << " " << c.name;
  }
}

TEST(BridgeRouting, EveryCallGetsExactlyOneAnswer) {
  Answered twice;
  {
    // The first answer wins and the second is swallowed without an error, so last still holds "1".
    Call call = make_call("x", twice);
    call.respond(answer_value("1"));
    call.respond(answer_value("2"));
  }
  EXPECT_EQ(twice.count, 1);
  EXPECT_EQ(twice.last->json, "1");

  // The error answer is produced when the unanswered call is destroyed at the end of the inner
  // block, so the count is checked after that.
  Answered dropped;
  { Call call = make_call("lost", dropped); }  // a handler that forgot to answer
  ASSERT_EQ(dropped.count, 1);
  EXPECT_FALSE(dropped.last->ok);
  EXPECT_EQ(dropped.last->json, "\"Command lost was dropped without an answer\"");

  // An application that installed no command handler still answers its pages.
  Answered unhandled;
  Call call = make_call("get_history", unhandled);
  // The handler is empty and must not be invoked. The call is still alive at the checks below, so
  // the answer comes from route_call itself and not from the call being dropped.
  route_call(std::make_shared<NoWindowsApp>(), call, CommandHandler(), [](Call&) {});
  ASSERT_EQ(unhandled.count, 1);
  EXPECT_EQ(unhandled.last->json, "\"Command get_history not found\"");
}

TEST(BridgeRouting, PageMessagesAndEnvelopes) {
  auto ok = parse_page_message(R"({"cmd":"set_vad_threshold","args":{"threshold":0.5}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->command, "set_vad_threshold");
  EXPECT_EQ(ok->args["threshold"], 0.5);
  EXPECT_TRUE(parse_page_message(R"({"cmd":"get_history"})")->args.is_object());
  // Refused are empty text, a message that is no object, one without "cmd", and one whose "cmd" is
  // no string.
  for (const char* bad : {"", "[]", R"({"args":{}})", R"({"cmd":1})"})
    EXPECT_FALSE(parse_page_message(bad)) << bad;

  // Arguments that are no object reach the dispatcher, which reads every key
  // as absent, as the headless host hands them over.
  AppHandle app = std::make_shared<NoWindowsApp>();
  struct Case {
    const char* message;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"cmd":"get_history","args":[1]})", "[]"},
      {R"({"cmd":"get_history","args":"x"})", "[]"},
      {R"({"cmd":"download_update","args":3})",
       "\"invalid args `url` for command `download_update`: command download_update missing required key url\""},
  };
  for (const Case& c : cases) {
    auto parsed = parse_page_message(c.message);
    ASSERT_TRUE(parsed) << c.message;
    Answered out;
    Call call = make_call(parsed->command, out);
    call.args = parsed->args;
    // The plugin road is a stub that never answers: a command sent there by mistake would leave
    // the count at 0.
    route_call(app, call, dispatch_command, [](Call&) {});
    ASSERT_EQ(out.count, 1) << c.message;
    EXPECT_EQ(out.last->json, c.answer) << c.message;
  }

  // A value is already JSON and goes into the envelope as it is, while an error is plain text that
  // must be quoted and escaped exactly once.
  EXPECT_EQ(answer_envelope(answer_value("[1,2]")), R"({"ok":true,"value":[1,2]})");
  EXPECT_EQ(answer_envelope(answer_error("no \"x\"")), R"({"ok":false,"error":"no \"x\""})");
}

}  // namespace
}  // namespace murmel
