// Reading one JSON argument of a call by its kind. Each reader answers the
// value or the full rejection text "invalid args `{}` for command `{}`: {}".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "commands/call.h"
#include "lib/result.h"

namespace murmel {

Result<std::string> read_text_arg(const Call& call, const char* key);
Result<std::optional<std::string>> read_optional_text_arg(const Call& call, const char* key);
Result<bool> read_flag_arg(const Call& call, const char* key);
Result<std::uint64_t> read_u64_arg(const Call& call, const char* key);
Result<float> read_f32_arg(const Call& call, const char* key);

// The JSON number nearest to a 64-bit value as a 32-bit float, infinity of the
// same sign beyond the 32-bit range.
float narrow_to_f32(double value);

}  // namespace murmel
