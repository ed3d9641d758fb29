// Thrown by a command body whose feature is not built yet; the dispatcher
// answers it as the call's rejection. Temporary scaffolding.
#pragma once
#include <stdexcept>
#include <string>

namespace murmel {

struct NotAvailableYet : std::runtime_error {
  explicit NotAvailableYet(const std::string& command)
      : std::runtime_error("Command " + command + " is not available yet in this build") {}
};

}  // namespace murmel
