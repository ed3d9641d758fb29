// The record of "settings.json".
#pragma once
#include <optional>
#include <string>

namespace murmel {

inline constexpr float DEFAULT_VAD_THRESHOLD = 0.4f;
inline constexpr const char* DEFAULT_PRIMARY_LANGUAGE = "zh";
inline constexpr unsigned long long DEFAULT_AUTO_STOP_SECS = 10;

// An empty optional stands for a key that is absent or null in the file, so "not set" stays
// distinct from a value such as false.
struct AppSettings {
  std::optional<std::string> model_path;
  std::optional<std::string> data_path;
  std::optional<bool> silent_start;
  std::optional<float> vad_threshold;
  std::optional<std::string> primary_language;
  bool operator==(const AppSettings&) const = default;
};

}  // namespace murmel
