#include "platform/desktop.h"

#include <mutex>

namespace murmel::platform {
namespace {

std::mutex current_mutex;
std::shared_ptr<Desktop> replacement_desktop;

}  // namespace

std::shared_ptr<Desktop> desktop() {
  {
    std::lock_guard<std::mutex> lock(current_mutex);
    if (replacement_desktop) return replacement_desktop;
  }
  // Built once and never destroyed: its clipboard owner serves until the
  // process ends, and worker threads may still use it while the process exits.
  static const auto* system = new std::shared_ptr<Desktop>(make_system_desktop());
  return *system;
}

void set_desktop(std::shared_ptr<Desktop> replacement) {
  std::lock_guard<std::mutex> lock(current_mutex);
  replacement_desktop = std::move(replacement);
}

}  // namespace murmel::platform
