// Reading one JSON argument of a call by its kind. Each reader answers the
// value or the full rejection text "invalid args `{}` for command `{}`: {}".
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "framework/call.h"
#include "lib/result.h"

namespace murmel {

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(const std::string& command, const char* key, const std::string& reason);
// The JSON reader's description of a value of the wrong kind:
// "invalid type: integer `3`, expected a string".
std::string json_type_mismatch(const Json& value, const char* expected);

Result<std::string> read_text_arg(const Call& call, const char* key);
Result<std::optional<std::string>> read_optional_text_arg(const Call& call, const char* key);
Result<bool> read_flag_arg(const Call& call, const char* key);
Result<std::uint64_t> read_u64_arg(const Call& call, const char* key);
Result<float> read_f32_arg(const Call& call, const char* key);

}  // namespace murmel
