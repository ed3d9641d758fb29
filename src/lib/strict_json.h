// Strict reading of one small JSON record file. Only RFC 8259 JSON with JSON
// whitespace around the value: a byte-order mark, comments, trailing commas
// and trailing text fail, and so does a key repeated in the top-level object
// (also when its first value was null).
//
// Only the top level and its direct members are kept; a member that is itself
// an array or object is kept as an empty one of its kind, so unknown members
// are skipped whatever their depth.
#pragma once
#include <string_view>

#include "lib/json.h"
#include "lib/result.h"

namespace murmel {

Result<Json> read_record_json(std::string_view text);

// How a value is named in a reader's failure description ("string", "map", ...).
const char* json_kind_name(const Json& value);

}  // namespace murmel
