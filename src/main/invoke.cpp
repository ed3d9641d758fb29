// murmel-invoke: the back end without GTK, driven by JSON lines.
//
// Input, one object per line on standard input:
//   {"id": ANY, "cmd": NAME, "args": ANY}   args optional, absent means {}
//   {"sleep_ms": N}                         pause reading for N ms
//   {"id": ANY, "cmd": NAME, "raw_args": [BYTE, ...]}
//                                           arguments as a raw bytes payload
// With --no-setup the host skips start-up, so no AppState is registered and
// every command that needs it is rejected.
// Output on standard output, one JSON line each:
//   {"id": ID, "ok": VALUE} or {"id": ID, "err": REJECTION}   one per call
//   {"event": NAME, "payload": VALUE}                          every event
// The back end's own console lines keep their streams. At the end of input
// the host waits for the task commands still running, then exits 0.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "commands/dispatcher.h"
#include "framework/bridge.h"
#include "framework/headless/headless_app.h"
#include "app/setup_backend.h"
#include "shell/lifecycle.h"

using namespace murmel;

int main(int argc, char** argv) {
  auto host = std::make_shared<HeadlessApp>();
  AppHandle app = host;

  const bool setup = !(argc > 1 && std::string_view(argv[1]) == "--no-setup");

  if (setup) {
    const char* display = std::getenv("DISPLAY");
    BackendOptions options;
    options.start_buffer_flush_thread = display && *display;
    options.start_key_listener_thread = display && *display;
    if (!options.start_buffer_flush_thread)
      std::fprintf(stderr, "murmel-invoke: no display, buffer_flush_thread not started\n");
    if (!options.start_key_listener_thread)
      std::fprintf(stderr, "murmel-invoke: no display, key_listener_thread not started\n");
    if (auto started = setup_backend(app, options); !started) {
      std::fprintf(stderr, "%s\n", started.error().c_str());
      return 1;
    }
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json input = Json::parse(line, nullptr, false);
    if (input.is_discarded() || !input.is_object()) {
      host->write_line(R"({"id":null,"err":"murmel-invoke: input line is not a JSON object"})");
      continue;
    }
    if (auto it = input.find("sleep_ms"); it != input.end() && it->is_number_unsigned()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(it->get<std::uint64_t>()));
      continue;
    }
    const Json id = input.contains("id") ? input["id"] : Json(nullptr);
    auto cmd = input.find("cmd");
    if (cmd == input.end() || !cmd->is_string()) {
      host->write_line("{\"id\":" + to_json_text(id) + R"(,"err":"murmel-invoke: missing \"cmd\""})");
      continue;
    }
    Call call;
    call.command = cmd->get<std::string>();
    call.args = input.contains("args") ? input["args"] : Json::object();
    if (auto raw = input.find("raw_args"); raw != input.end() && raw->is_array()) {
      RawBytes bytes;
      for (const auto& b : *raw) bytes.push_back(b.is_number_unsigned() ? static_cast<std::uint8_t>(b.get<unsigned>()) : 0);
      call.args = std::move(bytes);
    }
    call.respond = [host, id_text = to_json_text(id)](CallAnswer answer) {
      host->write_line("{\"id\":" + id_text + (answer.ok ? ",\"ok\":" : ",\"err\":") + answer.json + "}");
    };
    if (!dispatch_command(app, call)) call.respond(answer_error(command_not_found_text(call.command)));
  }

  host->drain_tasks();
  hand_over_clipboard_at_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);  // worker threads are never joined; they end with the process
}
