// The input devices the pages let the user choose from.
#pragma once
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

struct AudioDeviceInfo {
  std::string id;
  std::string label;
};

Json to_json(const AudioDeviceInfo& info);

Result<std::vector<AudioDeviceInfo>> get_audio_devices();

}  // namespace murmel
