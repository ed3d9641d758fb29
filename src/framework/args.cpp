/*
 * Turns one argument of a call into a typed C++ value, or into a rejection text naming the key and
 * the command. The public readers fetch the JSON value through lookup or lookup_required, test its
 * kind, and copy the value out. A failed lookup is passed on unchanged, since its text is already
 * complete. The pointers handed around inside point into the call's own arguments, so they hold
 * only while those stay unchanged.
 */
#include "framework/args.h"


namespace murmel {
namespace {

std::string invalid(const Call& call, const char* key, const std::string& reason) {
  return invalid_args_text(call.command, key, reason);
}

std::string describe_float(double v) {
  // Debug form of a float: always with a fraction or an exponent.
  std::string text = Json(v).dump();
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// How the JSON reader names a value that is not of the expected kind.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + describe_float(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + to_json_text(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Covers the remaining kinds of the library, binary and discarded values.
    default: return "value";
  }
}

std::string type_mismatch(const Json& v, const char* expected) { return json_type_mismatch(v, expected); }

// The argument's value; nullptr when the key is absent (or the arguments are
// not an object). A raw-bytes payload is its own rejection.
Result<const Json*> lookup(const Call& call, const char* key) {
  // Has to come first: std::get<Json> below would throw if the arguments held raw bytes.
  if (std::holds_alternative<RawBytes>(call.args))
    return fail(invalid(call, key,
                        "command " + call.command + " expected a value for key " + key +
                            " but the IPC call used a bytes payload"));
  const Json& args = std::get<Json>(call.args);
  // A null pointer here is a success meaning "absent"; the caller decides whether that is an
  // error.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end()) return nullptr;
  return &*it;
}

// Only a missing key is refused here. A key holding JSON null passes and then fails the reader's
// kind test, for example with "invalid type: null, expected a string".
Result<const Json*> lookup_required(const Call& call, const char* key) {
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  if (*v == nullptr)
    return fail(invalid(call, key, "command " + call.command + " missing required key " + key));
  return *v;
}

}  // namespace

std::string invalid_args_text(const std::string& command, const char* key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + command + "`: " + reason;
}

std::string json_type_mismatch(const Json& value, const char* expected) {
  return "invalid type: " + unexpected(value) + ", expected " + expected;
}

Result<std::string> read_text_arg(const Call& call, const char* key) {
  auto v = lookup_required(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(invalid(call, key, type_mismatch(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> read_optional_text_arg(const Call& call, const char* key) {
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  // Absent and null both give an empty optional. The pointer is tested first because is_null()
  // would dereference it.
  if (*v == nullptr || (*v)->is_null()) return std::optional<std::string>{};
  if (!(*v)->is_string()) return fail(invalid(call, key, type_mismatch(**v, "a string")));
  return std::optional<std::string>((*v)->get<std::string>());
}

Result<bool> read_flag_arg(const Call& call, const char* key) {
  auto v = lookup_required(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_boolean()) return fail(invalid(call, key, type_mismatch(**v, "a boolean")));
  return (*v)->get<bool>();
}

Result<std::uint64_t> read_u64_arg(const Call& call, const char* key) {
  auto v = lookup_required(call, key);
  if (!v) return fail(v.error());
  const Json& j = **v;
  // The parser stores non-negative integers as unsigned, so ordinary values leave here.
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer() && j.get<std::int64_t>() == 0) return std::uint64_t{0};  // "-0"
  // What is left is a signed integer, which has the right kind but a wrong value: -3 gives
  // "invalid value: integer `-3`, expected u64". Fractions go on to the kind mismatch, and so does
  // 1.0.
  if (j.is_number_integer())
    return fail(invalid(call, key, "invalid value: integer `" + j.dump() + "`, expected u64"));
  return fail(invalid(call, key, type_mismatch(j, "u64")));
}

Result<float> read_f32_arg(const Call& call, const char* key) {
  auto v = lookup_required(call, key);
  if (!v) return fail(v.error());
  const Json& j = **v;
  // Integers are accepted as well as fractions; both are read as double before being narrowed.
  if (!j.is_number()) return fail(invalid(call, key, type_mismatch(j, "f32")));
  return narrow_to_f32(j.get<double>());
}

}  // namespace murmel
