// One input line of the headless host, read into the call it asks for.
//   {"id": ANY, "cmd": NAME, "args": ANY}          args optional, absent means {}
//   {"id": ANY, "cmd": NAME, "raw_args": [BYTE, ...]}
//                                                  arguments as a raw bytes payload
// Every line that is an object with a readable "id" gets its answer under that
// id, also when the rest of the line is refused.
#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "framework/call.h"
#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

struct HostRequest {
  std::string command;
  std::variant<Json, RawBytes> args = Json::object();
};

struct HostLine {
  Json id;  // null when the line has no readable id
  // The request, or the rejection text: "input line is not valid JSON: {why}",
  // "input line is not a JSON object", "missing \"cmd\"".
  Result<HostRequest> request;
};

HostLine read_host_line(std::string_view line);

}  // namespace murmel
