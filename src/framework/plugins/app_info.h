// What the application says of itself to its pages.
#pragma once

namespace murmel {

inline constexpr const char* APP_NAME = "Murmel";
inline constexpr const char* APP_VERSION = "0.1.3";
inline constexpr const char* APP_IDENTIFIER = "com.murmel.app";
// Our own web-view framework ships with the application and shares its version.
inline constexpr const char* FRAMEWORK_NAME = "loomkit";
inline constexpr const char* FRAMEWORK_VERSION = "0.1.3";

}  // namespace murmel
