#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/audio_devices.h"

namespace murmel {
namespace {

// As run_audio_pipeline picks a device: host form first, then the cleaned and the raw label.
std::optional<std::size_t> pick(const std::vector<std::optional<std::string>>& names, const std::string& label) {
  return find_device(names, device_part_of_label(label));
}

TEST(DeviceLabel, PicksTheDeviceTheLabelNames) {
  const std::vector<std::optional<std::string>> names = {
      std::nullopt,        // 0: a name that cannot be read
      "Mic",               // 1
      "Default - Studio",  // 2
      "[]Odd",             // 3
      "[Half",             // 4
      "Mic",               // 5: same name again
      "默认值 - ",          // 6
  };
  struct Case {
    const char* label;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"Mic", 1},                              // the first of two equal names
      {"mic", std::nullopt},                   // exact, case-sensitive
      {"", std::nullopt},                      // empty is not the default device
      {"[Wasapi] Mic", 1},                     // host form, whatever the host says
      {"[x]\u3000Mic\u00a0\u2003", 1},         // trimmed of Unicode white space
      {"[x] Mic\u200b", std::nullopt},         // zero-width space is no white space
      {"[x]Default - Mic", 1},                 // host form, then a prefix
      {"Default - Mic", 1},
      {"默认值 - Mic", 1},
      {"Default - 默认值 - Default - Mic ", 1},  // every occurrence of both
      {"Default - Studio", 2},                 // a name with the prefix, through the raw label
      {"[]Odd", 3},                            // "[]" is no host form: kept as it is
      {"[Half", 4},                            // no "]": kept as it is
      {"[Half]", std::nullopt},                // host form with an empty device part
      {"默认值 - ", 6},                          // cleaned to "", found raw
      {"Unknown", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(names, c.label), c.expected) << "label: " << c.label;
}

}  // namespace
}  // namespace murmel
