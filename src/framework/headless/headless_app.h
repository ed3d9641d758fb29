// The headless host: the framework without windows, driven by JSON lines.
// It takes the application's builder and serves its command handler; the
// plugins, which need pages and windows, are not served.
//
// Input, one object per line on standard input (framework/host_line.h).
// With --no-setup the host skips the setup step, so no state is managed and
// every command that needs it is rejected.
// Output on standard output, one JSON line each:
//   {"id": ID, "ok": VALUE} or {"id": ID, "err": REJECTION}   one per call
//   {"event": NAME, "payload": VALUE}                          every event
// Standard output carries nothing else: the back end's own console lines go
// to standard error, so no value printed in them can pass for an answer. At
// the end of input the host waits for the task commands still running,
// reports ExitRequested to the run-event handler, then exits 0. An exit request (App::exit, which
// the session's end also raises) ends it after the line being handled: the
// handler hears of it and the host exits with its code, without waiting for
// the tasks. A failed setup step prints its text on the error stream and
// exits 1.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/app.h"
#include "framework/builder.h"
#include "framework/task_runtime.h"

namespace murmel {

class HeadlessApp final : public App {
 public:
  void emit(std::string_view event, const Json& payload) override;
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int code) override;
  void spawn_task(std::function<void()> job) override { tasks_.spawn(std::move(job)); }

  // Writes one line to standard output, whole.
  void write_line(const std::string& line);
  void drain_tasks() { tasks_.drain(); }

  // What the main thread handles next, in order of arrival.
  struct EndOfInput {};
  struct ExitRequest {
    int code = 0;
  };
  using Input = std::variant<std::string, EndOfInput, ExitRequest>;
  void push(Input input);
  Input next();

 private:
  TaskRuntime tasks_;
  std::mutex inputs_mutex_;
  std::condition_variable input_arrived_;
  std::deque<Input> inputs_;
  bool exit_requested_ = false;
};

// Runs the host until the end of standard input. `program` opens the host's
// own rejections ("{program}: missing \"cmd\""); `args` are its command-line
// arguments (without the program name).
[[noreturn]] void run_headless(AppBuilder builder, const std::string& program, const std::vector<std::string>& args,
                               RunEventFn on_run_event);

}  // namespace murmel
