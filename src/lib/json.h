// JSON values and the few writers whose exact text matters.
#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace murmel {

// Objects keep their insertion order, which is the declared key order of our records.
using Json = nlohmann::ordered_json;

// Nesting allowed in JSON from outside (pages, files, the host's lines, other
// instances): far above any real document, far below what the recursive
// copies, comparisons and writers of a value can take on a thread's stack.
inline constexpr int MAX_JSON_DEPTH = 128;

// Fails with "JSON nested deeper than 128 levels" when arrays and objects nest
// deeper than MAX_JSON_DEPTH. A linear scan: it builds nothing and does not
// recurse, so it runs before any parser.
Status check_json_depth(std::string_view text);

// JSON from outside: the depth check, then the parser; a NUL byte fails. Fails with the
// parser's text (which names the problem: "number overflow", "surrogate", ...).
Result<Json> read_json(std::string_view text);

// The member `key` of an object text that the parser may refuse as a whole
// (too deep, a number out of range, a lone surrogate elsewhere), so that such
// a message can still be answered under its own id. Null when the text is no
// object, has no such member or its value is itself refused.
Json readable_member(std::string_view object_text, std::string_view key);

// Compact JSON text. Invalid UTF-8 in strings becomes U+FFFD instead of throwing.
std::string to_json_text(const Json& value);

// The shortest decimal text that reads back as the same 32-bit float
// ("0.4", "0.45", "1.0"); "null" when the value is not finite.
std::string format_f32(float value);

// A JSON number (read as a 64-bit float) narrowed to the nearest 32-bit float;
// beyond the 32-bit range it becomes infinity of the same sign.
float narrow_to_f32(double value);

}  // namespace murmel
