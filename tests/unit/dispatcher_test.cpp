/*
 * Checks how a command call becomes an answer: first the argument readers on their own, then whole
 * calls sent through dispatch() to a FakeApp. The fixture registers one AppState with the app, so
 * what one call sets, the next call of the same test can read back. Answers are compared as text,
 * "ok " or "err " followed by the JSON, which fixes error wording and number format as well as the
 * value. A command that runs as a task answers only after run_tasks().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "fake_app.h"
#include "framework/args.h"
#include "framework/bridge.h"
#include "platform/files.h"
#include "shell/settings_files.h"
#include "temp_folder.h"

namespace murmel {
namespace {

using testing::dispatch;
using testing::FakeApp;
using testing::FakeWindow;
using testing::TempFolder;

// Leaves the responder unset, which is enough here because the readers return their result instead
// of answering the call.
Call call_with(Json args) {
  Call call;
  call.command = "cmd";
  call.args = std::move(args);
  return call;
}

// Holds the key `k` and the command `cmd` literally, so it must change together with call_with and
// the key set in the tests.
const std::string PREFIX = "invalid args `k` for command `cmd`: ";
// Must stay below PREFIX: objects at namespace scope in one file are initialised in the order of
// their definitions.
const std::string MISSING = PREFIX + "command cmd missing required key k";

// One JSON value offered to each kind, and what each kind makes of it:
// the accepted value as JSON, or the rejection's reason.
TEST(ArgumentKinds, Table) {
  // The five text columns stand in the order of got and want below. An empty column means no
  // expectation, so an accepted empty string is written as its JSON, two quote characters.
  struct Case {
    const char* what;
    std::optional<Json> value;  // nullopt: key absent
    std::string text, optional_text, flag, u64, f32;
  };
  // An absent key and an explicit null both give the optional reader no value, not an error. A
  // real string "absent" would appear in quotes, so the two cannot be confused.
  const std::string nul = "absent";
  // Numbers are parsed from text so that the spelling decides their JSON type.
  // 18446744073709551615 still fits an unsigned integer; one more becomes floating point, which
  // u64 refuses and f32 accepts. Likewise 10.0 and 1e3 are refused as u64 although they are whole
  // numbers.
  const Case cases[] = {
      {"absent", std::nullopt, MISSING, nul, MISSING, MISSING, MISSING},
      {"null", Json(nullptr), PREFIX + "invalid type: null, expected a string", nul,
       PREFIX + "invalid type: null, expected a boolean", PREFIX + "invalid type: null, expected u64",
       PREFIX + "invalid type: null, expected f32"},
      {"empty string", Json(""), "\"\"", "\"\"", PREFIX + "invalid type: string \"\", expected a boolean",
       PREFIX + "invalid type: string \"\", expected u64", PREFIX + "invalid type: string \"\", expected f32"},
      {"string true", Json("true"), "\"true\"", "\"true\"",
       PREFIX + "invalid type: string \"true\", expected a boolean",
       PREFIX + "invalid type: string \"true\", expected u64", PREFIX + "invalid type: string \"true\", expected f32"},
      {"true", Json(true), PREFIX + "invalid type: boolean `true`, expected a string",
       PREFIX + "invalid type: boolean `true`, expected a string", "true",
       PREFIX + "invalid type: boolean `true`, expected u64", PREFIX + "invalid type: boolean `true`, expected f32"},
      {"1", Json::parse("1"), PREFIX + "invalid type: integer `1`, expected a string",
       PREFIX + "invalid type: integer `1`, expected a string",
       PREFIX + "invalid type: integer `1`, expected a boolean", "1", "1.0"},
      {"0", Json::parse("0"), "", "", "", "0", "0.0"},
      {"-0", Json::parse("-0"), "", "", "", "0", ""},
      {"max u64", Json::parse("18446744073709551615"), "", "", "", "18446744073709551615", "1.8446744e19"},
      {"beyond u64", Json::parse("18446744073709551616"), "", "", "",
       PREFIX + "invalid type: floating point `1.8446744073709552e+19`, expected u64", "1.8446744e19"},
      {"-1", Json::parse("-1"), "", "", "", PREFIX + "invalid value: integer `-1`, expected u64", "-1.0"},
      {"10.0", Json::parse("10.0"), "", "", "", PREFIX + "invalid type: floating point `10.0`, expected u64",
       "10.0"},
      {"1e3", Json::parse("1e3"), "", "", "", PREFIX + "invalid type: floating point `1000.0`, expected u64",
       "1000.0"},
      {"0.4", Json::parse("0.4"), "", "", "", "", "0.4"},
      {"1e39", Json::parse("1e39"), "", "", "", "", "inf"},
      {"-1e39", Json::parse("-1e39"), "", "", "", "", "-inf"},
      {"array", Json::array({1}), PREFIX + "invalid type: sequence, expected a string",
       PREFIX + "invalid type: sequence, expected a string", PREFIX + "invalid type: sequence, expected a boolean",
       PREFIX + "invalid type: sequence, expected u64", PREFIX + "invalid type: sequence, expected f32"},
      {"object", Json::object(), PREFIX + "invalid type: map, expected a string", "", "", "", ""},
  };
  // Adds JSON quotes and escapes, so an accepted string can never look like a rejection's bare
  // text.
  auto str = [](const std::string& s) { return to_json_text(Json(s)); };
  for (const auto& c : cases) {
    Json args = Json::object();
    if (c.value) args["k"] = *c.value;
    // An unrelated key is present in every row, so "absent" means that `k` is missing, not that
    // the object is empty.
    args["other"] = "ignored";
    const Call call = call_with(args);
    // What each kind makes of the value: the accepted value as text, or the rejection.
    const std::string got[] = {
        [&] { auto r = read_text_arg(call, "k"); return r ? str(*r) : r.error(); }(),
        [&] {
          // Two layers: an empty r is a rejection, an empty *r means no value, and **r is the
          // string itself.
          auto r = read_optional_text_arg(call, "k");
          return !r ? r.error() : *r ? str(**r) : std::string("absent");
        }(),
        [&] { auto r = read_flag_arg(call, "k"); return !r ? r.error() : std::string(*r ? "true" : "false"); }(),
        [&] { auto r = read_u64_arg(call, "k"); return r ? std::to_string(*r) : r.error(); }(),
        [&] {
          auto r = read_f32_arg(call, "k");
          if (!r) return r.error();
          // 1e39 is beyond the largest float, about 3.4e38, and is accepted as infinity instead of
          // being rejected.
          return std::isinf(*r) ? std::string(*r > 0 ? "inf" : "-inf") : format_f32(*r);
        }(),
    };
    const std::string* want[] = {&c.text, &c.optional_text, &c.flag, &c.u64, &c.f32};
    for (int kind = 0; kind < 5; ++kind) {
      // An empty expectation: that kind is covered by other rows.
      if (!want[kind]->empty()) {
        EXPECT_EQ(got[kind], *want[kind]) << c.what << ", kind " << kind;
      }
    }
  }
}

// Arguments that are not an object count as lacking the key: an error for a required text, no
// value for an optional one. A byte payload is an error for both.
TEST(ArgumentKinds, NonObjectArgumentsAndRawBytes) {
  for (const Json& args : {Json::array({"x"}), Json("x"), Json(nullptr)}) {
    const Call call = call_with(args);
    EXPECT_EQ(read_text_arg(call, "k").error(), MISSING);
    EXPECT_EQ(read_optional_text_arg(call, "k").value(), std::nullopt);
  }
  Call raw = call_with(Json::object());
  raw.args = RawBytes{1, 2, 3};
  const std::string bytes = PREFIX + "command cmd expected a value for key k but the IPC call used a bytes payload";
  EXPECT_EQ(read_text_arg(raw, "k").error(), bytes);
  EXPECT_EQ(read_optional_text_arg(raw, "k").error(), bytes);
  EXPECT_EQ(read_u64_arg(raw, "k").error(), bytes);
}

// dir is declared first and therefore destroyed last, after the fixture's references to the app
// and the state.
struct Dispatcher : ::testing::Test {
  TempFolder dir;
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  AppStateRef state = std::make_shared<AppState>();
  void SetUp() override {
    // The fixture keeps its own reference to the registered state, so a test can change it
    // directly and see the effect through a command.
    state->app_data_dir = dir.path;
    app->manage(state);
  }
  std::string answer(const testing::Dispatched& d) {
    EXPECT_EQ(d.answers->size(), 1u);
    if (d.answers->empty()) return "<none>";
    const auto& a = d.answers->front();
    return (a.ok ? "ok " : "err ") + a.json;
  }
};

// An unknown name is reported by handled being false and gets no answer at all. get_history takes
// no arguments, so even an array in their place does no harm.
TEST_F(Dispatcher, RoutesByExactName) {
  EXPECT_EQ(answer(dispatch(app, "get_history")), "ok []");
  EXPECT_EQ(answer(dispatch(app, "get_history", Json::array({1, 2}))), "ok []");
  for (const char* name : {"get_histories", "Get_History", "get_histor", "", "plugin:window|close"}) {
    auto d = dispatch(app, name);
    EXPECT_FALSE(d.handled) << name;
    EXPECT_TRUE(d.answers->empty()) << name;
  }
  EXPECT_EQ(command_not_found_text("Get_History"), "Command Get_History not found");
}

TEST_F(Dispatcher, RejectedArgumentLeavesTheStateUnchanged) {
  // `record` is valid and only `capture` is missing: storing the first before reading the second
  // would show up in the comparison with the defaults.
  EXPECT_EQ(answer(dispatch(app, "set_shortcuts", {{"record", "Ctrl+R"}})),
            "err \"invalid args `capture` for command `set_shortcuts`: command set_shortcuts missing required key "
            "capture\"");
  EXPECT_EQ(get_shortcuts(*state), default_shortcuts());
  // 54 is the length of the expected prefix and must change with it; the reason that follows is
  // not compared.
  EXPECT_EQ(answer(dispatch(app, "set_data_path", {{"path", nullptr}})).substr(0, 54),
            "err \"invalid args `path` for command `set_data_path`: ");
  EXPECT_EQ(answer(dispatch(app, "set_vad_threshold", {{"threshold", "0.5"}})).substr(0, 4), "err ");
  EXPECT_EQ(answer(dispatch(app, "get_vad_threshold")), "ok 0.4");
  EXPECT_FALSE(metadata_readable(dir.path / "settings.json"));
}

TEST_F(Dispatcher, ResultKinds) {
  EXPECT_EQ(answer(dispatch(app, "set_vad_threshold", {{"threshold", 1}})), "ok null");
  EXPECT_EQ(answer(dispatch(app, "get_vad_threshold")), "ok 1.0");
  // The float becomes infinity and is stored. JSON has no infinity, so the getter answers null.
  EXPECT_EQ(answer(dispatch(app, "set_vad_threshold", {{"threshold", 1e39}})), "ok null");
  EXPECT_EQ(answer(dispatch(app, "get_vad_threshold")), "ok null");
  EXPECT_EQ(answer(dispatch(app, "set_shortcuts", {{"record", "A\"B"}, {"capture", "中"}})), "ok null");
  EXPECT_EQ(answer(dispatch(app, "get_shortcuts")), "ok {\"record\":\"A\\\"B\",\"capture\":\"中\"}");
  EXPECT_EQ(answer(dispatch(app, "get_recording_status")), "ok false");
  state->is_recording->store(true);
  EXPECT_EQ(answer(dispatch(app, "get_recording_status")), "ok true");
  EXPECT_EQ(answer(dispatch(app, "get_primary_language")), "ok \"zh\"");
}

TEST_F(Dispatcher, SilentStartIsReadFromTheFileAtEveryCall) {
  EXPECT_EQ(answer(dispatch(app, "get_silent_start")), "ok false");
  EXPECT_EQ(answer(dispatch(app, "set_silent_start", {{"enable", true}})), "ok null");
  EXPECT_EQ(answer(dispatch(app, "get_silent_start")), "ok true");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the next call. A remembered true would fail here, since null reads as false.
  std::ofstream(dir.path / "settings.json") << "{\"silent_start\": null}";
  EXPECT_EQ(answer(dispatch(app, "get_silent_start")), "ok false");
}

// This app never had manage() called. A command that needs the state must answer with an error
// naming both `state` and itself, not crash.
TEST_F(Dispatcher, StateNotRegistered) {
  auto bare = std::make_shared<FakeApp>();
  const std::string text = answer(dispatch(bare, "get_primary_language"));
  EXPECT_EQ(text.substr(0, 4), "err ");
  EXPECT_NE(text.find("`state`"), std::string::npos);
  EXPECT_NE(text.find("get_primary_language"), std::string::npos);
  EXPECT_EQ(answer(dispatch(bare, "get_history")), "ok []");  // needs no state
}

TEST_F(Dispatcher, TaskCommandsReadTheirArgumentsInTheTask) {
  // The Call inside dispatch() is gone when the job runs, so the job must own what it reads. The
  // missing `filename` is therefore reported late, although the call already counts as handled.
  auto d = dispatch(app, "download_update", {{"url", "http://localhost/x"}});
  EXPECT_TRUE(d.handled);
  EXPECT_TRUE(d.answers->empty());  // nothing answered before the task runs
  ASSERT_EQ(app->tasks.size(), 1u);
  app->run_tasks();
  EXPECT_EQ(answer(d), "err \"invalid args `filename` for command `download_update`: command download_update "
                       "missing required key filename\"");
}

TEST_F(Dispatcher, ShowMainWindow) {
  EXPECT_EQ(answer(dispatch(app, "show_main_window")), "ok null");  // no window "main"
  auto main = std::make_shared<FakeWindow>("main");
  app->windows["main"] = main;
  EXPECT_EQ(answer(dispatch(app, "show_main_window")), "ok null");
  // The order matters: the window is shown before it takes the focus. The earlier call, made
  // without a window, succeeds too.
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "set_focus"}));
}

}  // namespace
}  // namespace murmel
