// What the web-view framework says of itself. It ships with the application
// and shares its version.
#pragma once

namespace murmel {

inline constexpr const char* FRAMEWORK_NAME = "loomkit";
inline constexpr const char* FRAMEWORK_VERSION = "0.1.3";

}  // namespace murmel
