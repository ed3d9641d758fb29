// An application handle that drops every event: what the benchmarks run the
// pipeline with.
#pragma once
#include "framework/app.h"

namespace murmel::bench {

class NullApp final : public App {
 public:
  void emit(std::string_view, const Json&) override {}
  WindowRef get_window(std::string_view) override { return nullptr; }
  void exit(int) override {}
  void spawn_task(std::function<void()> job) override { job(); }
};

}  // namespace murmel::bench
