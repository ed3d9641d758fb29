#include "framework/headless/headless_app.h"

#include <cstdio>
#include <cstdlib>

namespace murmel {

void HeadlessApp::write_line(const std::string& line) {
  // One write per line, so a console line of another thread never lands inside it.
  const std::string whole = line + '\n';
  std::lock_guard<std::mutex> lock(out_mutex_);
  std::fwrite(whole.data(), 1, whole.size(), stdout);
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
