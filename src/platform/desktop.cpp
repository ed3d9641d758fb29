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
  // Built once: its connections and clipboard owner live as long as the process.
  static const std::shared_ptr<Desktop> system = make_system_desktop();
  return system;
}

void set_desktop(std::shared_ptr<Desktop> replacement) {
  std::lock_guard<std::mutex> lock(current_mutex);
  replacement_desktop = std::move(replacement);
}

}  // namespace murmel::platform
