/*
 * Serves commands without any window. A detached thread reads standard input and pushes its lines
 * into one queue, exit() pushes its request into the same queue, and the loop in run_headless
 * takes inputs out one at a time, so the command handler is called on the main thread. Answers and
 * events go out through write_line, from whichever thread produces them. Setup runs before the
 * reader starts, so no command is handled ahead of it. Once the loop runs, the process ends
 * through end_host, after an exit request or the end of input.
 */
#include "framework/headless/headless_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "framework/bridge.h"
#include "framework/host_line.h"
#include "lib/console.h"
#include "platform/process_end.h"
#include "platform/standard_streams.h"
#include "platform/threads.h"

namespace murmel {

void HeadlessApp::write_line(const std::string& line) { print_protocol_line(line); }

void HeadlessApp::emit(std::string_view event, const Json& payload) {
  Json line = Json::object();
  line["event"] = std::string(event);
  line["payload"] = payload;
  write_line(to_json_text(line));
}

void HeadlessApp::exit(int code) { push(ExitRequest{code}); }

// An exit request jumps the queue: with lines A and B waiting, exit(3) is what next() returns
// first, and A and B are never handled. Lines and the end of input keep their order of arrival.
void HeadlessApp::push(Input input) {
  {
    std::lock_guard<std::mutex> lock(inputs_mutex_);
    if (std::holds_alternative<ExitRequest>(input)) {
      if (exit_requested_) return;  // the first request's code holds
      exit_requested_ = true;
      inputs_.push_front(std::move(input));
    } else {
      inputs_.push_back(std::move(input));
    }
  }
  // One wake-up is enough because a single thread, the main loop, waits in next().
  input_arrived_.notify_one();
}

HeadlessApp::Input HeadlessApp::next() {
  std::unique_lock<std::mutex> lock(inputs_mutex_);
  // The predicate covers both an input pushed before the wait began and a wake-up with nothing
  // queued, so front() below always has an element.
  input_arrived_.wait(lock, [this] { return !inputs_.empty(); });
  Input input = std::move(inputs_.front());
  inputs_.pop_front();
  return input;
}

namespace {

// Reports the exit to the run-event handler and ends the process; worker
// threads are never joined, they end with it wherever they are.
[[noreturn]] void end_host(const AppHandle& app, const RunEventFn& on_run_event, int code) {
  if (on_run_event) {
    RunEvent exiting = ExitRequested{code};
    on_run_event(app, exiting);
  }
  platform::end_process(code);
}

}  // namespace

void run_headless(AppBuilder builder, const std::string& program, const std::vector<std::string>& args,
                  RunEventFn on_run_event) {
  platform::use_binary_standard_streams();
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
      platform::end_process(1);
    }
  }

  // Standard input is read on a thread of its own, so that an exit request
  // is heard while the input is silent.
  if (!platform::spawn_detached([host] {
        std::string line;
        while (std::getline(std::cin, line)) host->push(line);
        host->push(HeadlessApp::EndOfInput{});
      })) {
    print_error_line(program + ": cannot start the input thread");
    platform::end_process(1);
  }

  for (;;) {
    HeadlessApp::Input next = host->next();
    if (const auto* request = std::get_if<HeadlessApp::ExitRequest>(&next))
      end_host(app, on_run_event, request->code);
    if (std::holds_alternative<HeadlessApp::EndOfInput>(next)) {
      // The tasks still running finish first, unless an exit request comes sooner.
      if (!platform::spawn_detached([host] {
            host->drain_tasks();
            // This comes back through the queue as an ExitRequest, so the loop itself ends the
            // process. If another exit was requested during the drain, push() drops this one and
            // the earlier code stands.
            host->exit(0);
          })) {
        host->drain_tasks();
        end_host(app, on_run_event, 0);
      }
      continue;
    }
    const std::string& line = std::get<std::string>(next);
    // Blank lines get no answer. getline leaves the "\r" of a CRLF ending in place, hence its
    // entry in the set.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    HostLine input = read_host_line(line);
    if (!input.request) {
      reject(input.id, input.request.error());
      continue;
    }
    Call call;
    call.command = std::move(input.request->command);
    call.args = std::move(input.request->args);
    // The closure holds its own copy of the id text and a share of the host, so it can still
    // answer after this pass of the loop has ended and `input` is gone.
    call.respond = [host, id_text = to_json_text(input.id)](CallAnswer answer) {
      host->write_line("{\"id\":" + id_text + (answer.ok ? ",\"ok\":" : ",\"err\":") + answer.json + "}");
    };
    const bool handled = builder.command_handler && builder.command_handler(app, call);
    // A handler that returns false must leave `call` intact, since its command and respond are
    // used here.
    if (!handled) call.respond(answer_error(command_not_found_text(call.command)));
  }
}

}  // namespace murmel
