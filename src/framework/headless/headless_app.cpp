#include "framework/headless/headless_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "framework/bridge.h"
#include "framework/host_line.h"
#include "lib/console.h"

namespace murmel {

void HeadlessApp::write_line(const std::string& line) { print_protocol_line(line); }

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
  auto host = std::make_shared<HeadlessApp>();
  const auto reject = [&](const Json& id, const std::string& text) {
    host->write_line("{\"id\":" + to_json_text(id) + ",\"err\":" + to_json_text(Json(program + ": " + text)) + "}");
  };
  AppHandle app = host;
  send_console_to_error_stream();  // standard output carries the answers and events alone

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
    HostLine input = read_host_line(line);
    if (!input.request) {
      reject(input.id, input.request.error());
      continue;
    }
    Call call;
    call.command = std::move(input.request->command);
    call.args = std::move(input.request->args);
    call.respond = [host, id_text = to_json_text(input.id)](CallAnswer answer) {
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
