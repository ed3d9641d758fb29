// What the application says of itself: to its pages, in its folders' names
// and in its configuration.
#pragma once

namespace murmel {

inline constexpr const char* APP_NAME = "Murmel";
inline constexpr const char* APP_VERSION = "0.1.3";
inline constexpr const char* APP_IDENTIFIER = "com.murmel.app";

}  // namespace murmel
