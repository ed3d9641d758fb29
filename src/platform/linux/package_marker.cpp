// Linux builds are not shipped in a packaging kind the program tells apart.
#include "platform/package_marker.h"

namespace murmel::platform {

std::optional<std::string> package_marker() { return std::nullopt; }

}  // namespace murmel::platform
