// Recording control: the commands that start, stop and observe a dictation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "framework/app.h"
#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

struct TranscriptionRecord {
  std::string id;
  std::uint64_t timestamp = 0;
  std::uint64_t duration = 0;
  std::string text;
  std::string audioUrl;
  std::string emotion;
};

Json to_json(const TranscriptionRecord& record);

Status start_recording(const AppStateRef& state, const AppHandle& app,
                       std::optional<std::string> device_label);
TranscriptionRecord stop_recording(AppState& state, const AppHandle& app);
void set_auto_stop_duration(AppState& state, std::uint64_t duration);

}  // namespace murmel
