// An App for unit tests: records events, holds the state, keeps task jobs
// until the test runs them, and offers windows the test puts in.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "framework/app.h"

namespace murmel::testing {

// Every window operation succeeds and is logged by name in calls, so a test can check which ones
// ran and in what order.
struct FakeWindow final : Window {
  explicit FakeWindow(std::string name) : name_(std::move(name)) {}
  std::string label() const override { return name_; }
  Status show() override { return note("show"); }
  Status hide() override { return note("hide"); }
  Status unminimize() override { return note("unminimize"); }
  Status set_focus() override { return note("set_focus"); }
  std::optional<std::uint64_t> native_handle() const override { return std::nullopt; }
  std::vector<std::string> calls;

 private:
  Status note(const char* what) {
    calls.emplace_back(what);
    return {};
  }
  std::string name_;
};

struct FakeApp final : App {
  void emit(std::string_view event, const Json& payload) override { events.emplace_back(std::string(event), payload); }
  // An unknown label gives a null window, as a test sees before it fills windows.
  WindowRef get_window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second;
  }
  void exit(int code) override { exit_code = code; }
  // Nothing runs here: the job waits in tasks until run_tasks(), on the test's own thread.
  void spawn_task(std::function<void()> job) override { tasks.push_back(std::move(job)); }

  // Events as "name payload-json".
  std::vector<std::string> event_lines() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events) out.push_back(name + " " + payload.dump());
    return out;
  }

  // The list is moved out first, so a job that spawns another does not grow the vector being
  // walked; the new job waits for the next run_tasks().
  void run_tasks() {
    auto jobs = std::move(tasks);
    tasks.clear();
    for (auto& job : jobs) job();
  }

  std::vector<std::pair<std::string, Json>> events;
  std::map<std::string, WindowRef> windows;
  std::vector<std::function<void()>> tasks;
  // Stays -1 until exit() is called.
  int exit_code = -1;
};

// Dispatches one call and collects its answers (a call must get exactly one).
struct Dispatched {
  bool handled = false;
  // Shared with the call's responder, so answers given after dispatch() has returned still arrive
  // here.
  std::shared_ptr<std::vector<CallAnswer>> answers = std::make_shared<std::vector<CallAnswer>>();
};

inline Dispatched dispatch(const std::shared_ptr<FakeApp>& app, std::string command, Json args = Json::object()) {
  Dispatched out;
  Call call;
  call.command = std::move(command);
  call.args = std::move(args);
  // Captures the shared pointer by value; a reference to out could dangle once a task answers
  // later.
  call.respond = [answers = out.answers](CallAnswer a) { answers->push_back(std::move(a)); };
  AppHandle handle = app;
  out.handled = dispatch_command(handle, call);
  return out;
}

}  // namespace murmel::testing
