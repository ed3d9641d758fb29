// The input devices the pages let the user choose from, and how a device
// label from the pages picks one of them.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

struct AudioDeviceInfo {
  std::string id;
  std::string label;
};

Json to_json(const AudioDeviceInfo& info);

// The host's input devices in its order, those whose name cannot be read
// left out; or "Failed to list devices: {}".
Result<std::vector<AudioDeviceInfo>> get_audio_devices();

// Prefixes a page may have put before a device name.
inline constexpr std::array<std::string_view, 2> DEVICE_LABEL_PREFIXES = {"Default - ", "默认值 - "};

// Trims characters with the Unicode White_Space property from both ends.
std::string trim_white_space(std::string_view text);

// "[host] device": the trimmed device part. Any other label is kept as it is
// ("[]x" and "[x" included).
std::string device_part_of_label(std::string_view label);

// Every DEVICE_LABEL_PREFIXES occurrence removed (the first prefix, then the
// second), then trimmed.
std::string clean_device_label(std::string_view label);

// The first device whose name equals the cleaned label or the label itself,
// exactly; a name that could not be read (nothing) never matches.
std::optional<std::size_t> find_device(const std::vector<std::optional<std::string>>& names,
                                       std::string_view label);

}  // namespace murmel
