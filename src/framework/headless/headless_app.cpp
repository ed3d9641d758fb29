#include "framework/headless/headless_app.h"

#include <cstdio>
#include <cstdlib>

namespace murmel {

void HeadlessApp::write_line(const std::string& line) {
  std::lock_guard<std::mutex> lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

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

AppStateRef HeadlessApp::state() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return state_;
}

void HeadlessApp::manage(AppStateRef state) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  state_ = std::move(state);
}

}  // namespace murmel
