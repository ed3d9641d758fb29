// The portable half of the page bridge: a page's call message becomes a Call,
// the name decides its road (command gate for "plugin:" names, else the
// application's command handler), and every call gets exactly one answer.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "framework/builder.h"
#include "framework/call.h"
#include "lib/result.h"

namespace murmel {

// The page sends {"cmd": text, "args": any JSON}; arguments that are no
// object make every key absent. Fails with the reason.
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

// The bridge's rejection of a name that no handler took.
std::string command_not_found_text(const std::string& name);

// Takes a "plugin:" call (the command gate, then the plugin) and answers it.
using PluginCallFn = std::function<void(Call&)>;

// Routes one call: "plugin:" names to `plugin`, every other name to the
// application's `handler`; a name that it does not handle gets "Command {}
// not found".
void route_call(const AppHandle& app, Call& call, const CommandHandler& handler, const PluginCallFn& plugin);

}  // namespace murmel
