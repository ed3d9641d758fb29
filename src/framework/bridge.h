// The portable half of the page bridge: a page's call message becomes a Call,
// the name decides its road (command gate for "plugin:" names, else the
// dispatcher), and every call gets exactly one answer.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "commands/call.h"
#include "lib/result.h"

namespace murmel {

// The permission tables' grants: (window label, command key) pairs. Empty
// until the tables are built, so every plugin call is refused.
struct CommandGate {
  std::set<std::pair<std::string, std::string>> grants;
  bool allows(std::string_view window_label, std::string_view command) const;
};

std::string not_allowed_by_acl_text(std::string_view command);

// The page sends {"cmd": text, "args": object}. Fails with the reason.
struct PageMessage {
  std::string command;
  Json args = Json::object();
};
Result<PageMessage> parse_page_message(std::string_view json_text);

// The text the page's promise receives: {"ok":true,"value":V} or
// {"ok":false,"error":E}, V and E being the answer's JSON text.
std::string answer_envelope(const CallAnswer& answer);

// Wraps a responder so that it runs at most once and, should every copy be
// dropped unanswered, answers "Command {} was dropped without an answer".
Responder answer_once(std::string command, Responder deliver);

using DispatchFn = std::function<bool(const AppHandle&, Call&)>;

// Routes one call: "plugin:" names through the gate (refused with "Command {}
// not allowed by ACL"; granted ones have no implementation yet and get "Command
// {} not found"), every other name to `dispatch`, and a name nobody handles
// gets "Command {} not found". `window_label` is the calling window's.
void route_call(const AppHandle& app, const CommandGate& gate, std::string_view window_label, Call& call,
                const DispatchFn& dispatch);

}  // namespace murmel
