// The strict JSON reader and the settings and shortcut decoders: whatever a
// file holds, a decoded record writes out and reads back as itself.
#include <cmath>

#include "fuzz_check.h"
#include "lib/strict_json.h"
#include "shell/settings_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmel;
  const auto text = fuzz_text(data, size);
  (void)read_record_json(text);
  if (auto settings = decode_app_settings(text)) {
    auto again = decode_app_settings(encode_app_settings(*settings));
    FUZZ_CHECK(again.has_value());
    // A float beyond the 32-bit range is written as null, so compare the rest.
    auto finite = [](AppSettings s) {
      if (s.vad_threshold && !std::isfinite(*s.vad_threshold)) s.vad_threshold.reset();
      return s;
    };
    FUZZ_CHECK(finite(*again) == finite(*settings));
  }
  if (auto shortcuts = decode_shortcuts(text)) {
    auto again = decode_shortcuts(encode_shortcuts(*shortcuts));
    FUZZ_CHECK(again.has_value() && *again == *shortcuts);
  }
  return 0;
}
