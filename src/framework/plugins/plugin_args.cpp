/*
 * Pulls typed values out of a call's JSON and turns a missing or wrongly shaped one into rejection
 * text naming the command, the key and the reason. The readers share two lookups: find, for which
 * null and absence are the same, and required, which makes that case an error. A type check
 * without coercion follows, so the text "5" is refused where a number is wanted. Failures travel
 * back as Result errors.
 */
#include "framework/plugins/plugin_args.h"

#include "framework/args.h"

namespace murmel {
namespace {

std::string invalid(const PluginRequest& req, const char* key, const std::string& reason) {
  return invalid_args_text(req.command, key, reason);
}

std::string mismatch(const Json& v, const char* expected) { return json_type_mismatch(v, expected); }

// The value under key; null when absent or null.
const Json* find(const Json& from, const char* key) {
  // A from that is no object, null included, counts as empty: optional readers then give their
  // default and required ones report the key as missing.
  if (!from.is_object()) return nullptr;
  auto it = from.find(key);
  if (it == from.end() || it->is_null()) return nullptr;
  return &*it;
}

// The pointer leads into from, so it is good only while the caller keeps that object alive and
// unchanged.
Result<const Json*> required(const PluginRequest& req, const Json& from, const char* key) {
  const Json* v = find(from, key);
  if (!v) return fail(invalid(req, key, "command " + req.command + " missing required key " + key));
  return v;
}

}  // namespace

Result<std::string> text_arg(const PluginRequest& req, const Json& from, const char* key) {
  auto v = required(req, from, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(invalid(req, key, mismatch(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::optional<std::string>> optional_text_arg(const PluginRequest& req, const Json& from, const char* key) {
  const Json* v = find(from, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string()) return fail(invalid(req, key, mismatch(*v, "a string")));
  return std::optional<std::string>(v->get<std::string>());
}

Result<bool> flag_arg(const PluginRequest& req, const Json& from, const char* key, bool otherwise) {
  const Json* v = find(from, key);
  if (!v) return otherwise;
  if (!v->is_boolean()) return fail(invalid(req, key, mismatch(*v, "a boolean")));
  return v->get<bool>();
}

Result<std::optional<std::uint64_t>> optional_u64_arg(const PluginRequest& req, const Json& from, const char* key) {
  const Json* v = find(from, key);
  if (!v) return std::optional<std::uint64_t>();
  // A non-negative number may be stored as signed when it was built in code rather than parsed, so
  // both forms pass; -1 and 1.0 do not.
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0))
    return fail(invalid(req, key, mismatch(*v, "u64")));
  return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

Result<std::uint64_t> u64_arg(const PluginRequest& req, const Json& from, const char* key) {
  auto v = required(req, from, key);
  if (!v) return fail(v.error());
  // required has ruled out absence and null, so the optional inside is filled and the double
  // dereference below is valid.
  auto n = optional_u64_arg(req, from, key);
  if (!n) return fail(n.error());
  return **n;
}

Result<std::int64_t> i64_arg(const PluginRequest& req, const Json& from, const char* key) {
  auto v = required(req, from, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_number_integer()) return fail(invalid(req, key, mismatch(**v, "i64")));
  // Without this check 9223372036854775808 would wrap to the lowest negative i64 in the
  // conversion.
  if ((*v)->is_number_unsigned() && (*v)->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return fail(invalid(req, key, mismatch(**v, "i64")));
  return (*v)->get<std::int64_t>();
}

Result<std::vector<std::string>> text_list_arg(const PluginRequest& req, const Json& from, const char* key) {
  auto v = required(req, from, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_array()) return fail(invalid(req, key, mismatch(**v, "a sequence")));
  std::vector<std::string> out;
  for (const auto& e : **v) {
    if (!e.is_string()) return fail(invalid(req, key, mismatch(e, "a string")));
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<std::vector<std::uint8_t>> bytes_arg(const PluginRequest& req, const Json& from, const char* key) {
  auto v = required(req, from, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_array()) return fail(invalid(req, key, mismatch(**v, "a sequence")));
  std::vector<std::uint8_t> out;
  out.reserve((*v)->size());
  for (const auto& e : **v) {
    // The range is tested before the cast, which would turn 256 into 0. An unsigned value above
    // INT64_MAX converts to a negative one and fails the lower bound.
    if (!e.is_number_integer() || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
      return fail(invalid(req, key, mismatch(e, "u8")));
    out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
  }
  return out;
}

Result<Json> object_arg(const PluginRequest& req, const Json& from, const char* key) {
  const Json* v = find(from, key);
  if (!v) return Json::object();
  if (!v->is_object()) return fail(invalid(req, key, mismatch(*v, "a map")));
  return *v;
}

Json bytes_json(const std::uint8_t* data, std::size_t size) {
  Json out = Json::array();
  // Json has no reserve of its own, so this reaches the array beneath; it works because out was
  // made an array first.
  out.get_ref<Json::array_t&>().reserve(size);
  for (std::size_t i = 0; i < size; ++i) out.push_back(data[i]);
  return out;
}

}  // namespace murmel
