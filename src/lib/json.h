// JSON values and the few writers whose exact text matters.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace murmel {

// Objects keep their insertion order, which is the declared key order of our records.
using Json = nlohmann::ordered_json;

// Compact JSON text. Invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string to_json_text(const Json& value);

// The shortest decimal text that reads back as the same 32-bit float
// ("0.4", "0.45", "1.0"); "null" when the value is not finite.
std::string format_f32(float value);

// A JSON number (read as a 64-bit float) narrowed to the nearest 32-bit float;
// beyond the 32-bit range it becomes infinity of the same sign.
float narrow_to_f32(double value);

}  // namespace murmel
