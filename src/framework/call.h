// One call of a page, as the shell hands it to the application's command
// handler, and its answer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "framework/app.h"
#include "lib/json.h"

namespace murmel {

// ok: `json` is the value that fulfils the page's call.
// !ok: `json` is the rejection, always a JSON string.
struct CallAnswer {
  bool ok = false;
  std::string json;
};

CallAnswer answer_value(std::string json_text);
CallAnswer answer_error(const std::string& message);

using Responder = std::function<void(CallAnswer)>;
using RawBytes = std::vector<std::uint8_t>;

struct Call {
  std::string command;
  std::variant<Json, RawBytes> args = Json::object();
  WindowRef window;     // may be null (headless host)
  Responder respond;    // takes exactly one answer
};

}  // namespace murmel
