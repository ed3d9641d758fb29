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

}  // namespace murmel
