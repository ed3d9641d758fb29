#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "framework/bridge.h"
#include "framework/host_line.h"
#include "lib/json.h"
#include "lib/strict_json.h"
#include "shell/settings_files.h"

namespace murmel {
namespace {

// Every reader of outside JSON takes 128 levels and refuses 129 (and the
// 50,000 that once overflowed the stack) with the same text, before it builds
// anything.
TEST(JsonReaders, DepthLimit) {
  struct Reader {
    const char* name;
    std::string head, tail;  // a valid record around the nesting
    std::function<std::string(const std::string&)> error;  // "" when read
  };
  const auto error_of = [](const auto& result) { return result ? std::string() : result.error(); };
  const Reader readers[] = {
      {"read_json", "[", "]", [&](const std::string& t) { return error_of(read_json(t)); }},
      {"read_record_json", R"({"x":[)", "]}", [&](const std::string& t) { return error_of(read_record_json(t)); }},
      {"settings.json", R"({"silent_start":true,"x":[)", "]}",
       [&](const std::string& t) { return error_of(decode_app_settings(t)); }},
      {"shortcuts.json", R"({"record":"Alt+S","capture":"Alt+D","x":[)", "]}",
       [&](const std::string& t) { return error_of(decode_shortcuts(t)); }},
      {"page message", R"({"cmd":"get_history","args":[)", "]}",
       [&](const std::string& t) { return error_of(parse_page_message(t)); }},
      {"host line, args", R"({"id":1,"cmd":"get_history","args":[)", "]}",
       [&](const std::string& t) { return error_of(read_host_line(t).request); }},
      {"host line, id", R"({"cmd":"get_history","id":[)", "]}",
       [&](const std::string& t) { return error_of(read_host_line(t).request); }},
      {"host line, other key", R"({"id":1,"cmd":"get_history","x":{"y":[)", "]}}",
       [&](const std::string& t) { return error_of(read_host_line(t).request); }},
  };
  for (const Reader& r : readers) {
    const auto opened = std::count_if(r.head.begin(), r.head.end(), [](char c) { return c == '[' || c == '{'; });
    for (const int depth : {MAX_JSON_DEPTH, MAX_JSON_DEPTH + 1, 50'000}) {
      const auto inner = static_cast<std::size_t>(depth - opened);
      const std::string text = r.head + std::string(inner, '[') + std::string(inner, ']') + r.tail;
      const std::string error = r.error(text);
      if (depth <= MAX_JSON_DEPTH)
        EXPECT_EQ(error, "") << r.name << " at " << depth;
      else
        EXPECT_TRUE(error.ends_with("JSON nested deeper than 128 levels")) << r.name << " at " << depth << ": " << error;
    }
  }
}

// A line that is an object with a readable id is answered under that id, also
// when the parser refuses the rest of it.
TEST(HostLines, EveryReadableIdIsAnswered) {
  struct Case {
    const char* line;
    Json id;
    const char* error;  // a part of the rejection; "" when the call is read
  };
  const Case cases[] = {
      {R"({"id":7,"cmd":"get_vad_threshold","args":{"x":1e400}})", 7, "number overflow"},
      {R"({"id":"s","cmd":"get_vad_threshold","args":{"x":"\ud800"}})", "s", "surrogate"},
      // Strings and keys with escapes, values of any kind around the id.
      {R"({"a":"}\",{","i\u0064":[1,{"b":"]"}],"cmd":"x","x":-1e400})", Json::parse(R"([1,{"b":"]"}])"), "overflow"},
      {"\xEF\xBB\xBF" R"( {"id" : true , "x":"\udc00"})", true, "surrogate"},
      {R"({"id":1,"id":2,"cmd":"x","x":1e400})", 2, "overflow"},  // the last one, as for the parser
      {R"({"id":3,"cmd":"x")", 3, "unexpected end of input"},
      {R"({"args":{"id":5},"x":1e400})", nullptr, "overflow"},  // not the line's own id
      {R"({"id":1e400,"cmd":"x"})", nullptr, "overflow"},
      {R"({"id":"\ud800","cmd":"x"})", nullptr, "surrogate"},
      {R"([{"id":4}])", nullptr, "input line is not a JSON object"},
      {R"({"id":5})", 5, "missing \"cmd\""},
      // Once a test directive: the call on the line is read like any other.
      {R"({"id":6,"sleep_ms":9223372036854775807,"cmd":"get_vad_threshold"})", 6, ""},
  };
  for (const Case& c : cases) {
    const HostLine line = read_host_line(c.line);
    EXPECT_EQ(line.id, c.id) << c.line;
    EXPECT_EQ(readable_member(c.line, "id"), c.id) << c.line;
    if (*c.error == '\0') {
      ASSERT_TRUE(line.request) << c.line << ": " << line.request.error();
      EXPECT_EQ(line.request->command, "get_vad_threshold");
    } else {
      ASSERT_FALSE(line.request) << c.line;
      EXPECT_NE(line.request.error().find(c.error), std::string::npos) << c.line << ": " << line.request.error();
    }
  }
}

}  // namespace
}  // namespace murmel
