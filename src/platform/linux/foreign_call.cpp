// The toolkit's Linux build shares our C++ runtime: its exceptions are ours.
#include "platform/foreign_call.h"

#include <exception>

namespace murmel::platform {

std::optional<ForeignException> call_catching_foreign(void (*body)(void*), void* context) {
  try {
    body(context);
    return std::nullopt;
  } catch (const std::exception& e) {
    return ForeignException{e.what()};
  } catch (...) {
    return ForeignException{};
  }
}

}  // namespace murmel::platform
