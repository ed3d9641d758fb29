/*
 * Carries a page's call from JSON text to its handler and turns the answer back into text. Parsing
 * and routing report problems as values or answers, while the once-only wrapper keeps a shared
 * flag so that repeated or forgotten answers are handled in one place.
 */
#include "framework/bridge.h"

#include <atomic>
#include <memory>

namespace murmel {

CallAnswer answer_value(std::string json_text) { return CallAnswer{true, std::move(json_text)}; }
CallAnswer answer_error(const std::string& message) { return CallAnswer{false, to_json_text(Json(message))}; }

std::string command_not_found_text(const std::string& name) { return "Command " + name + " not found"; }

Result<PageMessage> parse_page_message(std::string_view json_text) {
  auto read = read_json(json_text);
  if (!read) return fail("invalid call message: " + read.error());
  Json& message = *read;
  // The object test comes first because indexing any other JSON kind by a name would throw.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return fail("invalid call message: no command name");
  PageMessage out;
  out.command = message["cmd"].get<std::string>();
  // Arguments of any other JSON kind go on as they are: the command handler
  // reads every key of them as absent.
  if (message.contains("args") && !message["args"].is_null()) out.args = message["args"];
  return out;
}

// The answer's text is inserted without escaping, so it must already be valid JSON: 5 gives
// {"ok":true,"value":5}.
std::string answer_envelope(const CallAnswer& answer) {
  return answer.ok ? "{\"ok\":true,\"value\":" + answer.json + "}"
                   : "{\"ok\":false,\"error\":" + answer.json + "}";
}

namespace {

struct OnceState {
  std::string command;
  Responder deliver;
  std::atomic<bool> answered{false};
  // Runs when the last copy of the wrapped responder is gone.
  ~OnceState() {
    if (!answered.exchange(true) && deliver)
      deliver(answer_error("Command " + command + " was dropped without an answer"));
  }
};

}  // namespace

Responder answer_once(std::string command, Responder deliver) {
  // Shared, because a std::function can be copied and all copies must see the same flag.
  auto state = std::make_shared<OnceState>();
  state->command = std::move(command);
  state->deliver = std::move(deliver);
  return [state](CallAnswer answer) {
    // The exchange returns the old value, so of two threads answering together only one delivers;
    // later answers are discarded.
    if (!state->answered.exchange(true)) state->deliver(std::move(answer));
  };
}

void route_call(const AppHandle& app, Call& call, const CommandHandler& handler, const PluginCallFn& plugin) {
  if (call.command.starts_with("plugin:")) {
    plugin(call);
    return;
  }
  Responder respond = call.respond;  // the handler may move the call away
  // An empty handler counts as one that does not know the name.
  if (!handler || !handler(app, call)) respond(answer_error(command_not_found_text(call.command)));
}

}  // namespace murmel
