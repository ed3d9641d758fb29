#include "framework/bridge.h"

#include <atomic>
#include <memory>

#include "commands/dispatcher.h"

namespace murmel {

bool CommandGate::allows(std::string_view window_label, std::string_view command) const {
  return grants.contains({std::string(window_label), std::string(command)});
}

std::string not_allowed_by_acl_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

Result<PageMessage> parse_page_message(std::string_view json_text) {
  Json message;
  try {
    message = Json::parse(json_text);
  } catch (const std::exception& e) {
    return fail(std::string("invalid call message: ") + e.what());
  }
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return fail("invalid call message: no command name");
  PageMessage out;
  out.command = message["cmd"].get<std::string>();
  if (message.contains("args") && !message["args"].is_null()) {
    if (!message["args"].is_object()) return fail("invalid call message: arguments must be an object");
    out.args = message["args"];
  }
  return out;
}

std::string answer_envelope(const CallAnswer& answer) {
  return answer.ok ? "{\"ok\":true,\"value\":" + answer.json + "}"
                   : "{\"ok\":false,\"error\":" + answer.json + "}";
}

namespace {

struct OnceState {
  std::string command;
  Responder deliver;
  std::atomic<bool> answered{false};
  ~OnceState() {
    if (!answered.exchange(true) && deliver)
      deliver(answer_error("Command " + command + " was dropped without an answer"));
  }
};

}  // namespace

Responder answer_once(std::string command, Responder deliver) {
  auto state = std::make_shared<OnceState>();
  state->command = std::move(command);
  state->deliver = std::move(deliver);
  return [state](CallAnswer answer) {
    if (!state->answered.exchange(true)) state->deliver(std::move(answer));
  };
}

void route_call(const AppHandle& app, const CommandGate& gate, std::string_view window_label, Call& call,
                const DispatchFn& dispatch) {
  if (call.command.starts_with("plugin:")) {
    if (!gate.allows(window_label, call.command)) {
      call.respond(answer_error(not_allowed_by_acl_text(call.command)));
      return;
    }
    call.respond(answer_error(command_not_found_text(call.command)));
    return;
  }
  Responder respond = call.respond;  // the dispatcher may move the call away
  if (!dispatch(app, call)) respond(answer_error(command_not_found_text(call.command)));
}

}  // namespace murmel
