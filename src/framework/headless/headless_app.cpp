#include "framework/headless/headless_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "framework/bridge.h"
#include "lib/console.h"
#include "platform/standard_streams.h"

namespace murmel {

void HeadlessApp::write_line(const std::string& line) { print_line(line); }

void HeadlessApp::emit(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  write_line(to_json_text(line));
}

void HeadlessApp::exit(int code) {
  std::fflush(stdout);
  std::_Exit(code);
}

void run_headless(AppBuilder builder, const std::string& program, const std::vector<std::string>& args,
                  RunEventFn on_run_event) {
  platform::use_binary_standard_streams();
  auto host = std::make_shared<HeadlessApp>();
  const auto reject = [&](const Json& id, const std::string& text) {
    host->write_line("{\"id\":" + to_json_text(id) + ",\"err\":" + to_json_text(Json(program + ": " + text)) + "}");
  };
  AppHandle app = host;

  const bool setup = std::find(args.begin(), args.end(), "--no-setup") == args.end();
  if (setup && builder.setup) {
    if (auto started = builder.setup(app, AppContext{}); !started) {
      print_error_line(started.error());
      std::_Exit(1);
    }
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json input = Json::parse(line, nullptr, false);
    if (input.is_discarded() || !input.is_object()) {
      reject(nullptr, "input line is not a JSON object");
      continue;
    }
    if (auto it = input.find("sleep_ms"); it != input.end() && it->is_number_unsigned()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(it->get<std::uint64_t>()));
      continue;
    }
    const Json id = input.contains("id") ? input["id"] : Json(nullptr);
    auto cmd = input.find("cmd");
    if (cmd == input.end() || !cmd->is_string()) {
      reject(id, "missing \"cmd\"");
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
    const bool handled = builder.command_handler && builder.command_handler(app, call);
    if (!handled) call.respond(answer_error(command_not_found_text(call.command)));
  }

  host->drain_tasks();
  if (on_run_event) {
    RunEvent exiting = ExitRequested{0};
    on_run_event(app, exiting);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);  // worker threads are never joined; they end with the process
}

}  // namespace murmel
