// Reading a plugin call's JSON arguments. Each reader answers the value or the
// rejection text "invalid args `{}` for command `{}`: {}", the same form the
// application's own commands use.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugins/registry.h"

namespace murmel {

// `from` is the object the key is read from: the call's arguments or a nested
// options object (null counts as an empty object).
Result<std::string> text_arg(const PluginRequest& req, const Json& from, const char* key);
Result<std::optional<std::string>> optional_text_arg(const PluginRequest& req, const Json& from, const char* key);
Result<bool> flag_arg(const PluginRequest& req, const Json& from, const char* key, bool otherwise);
Result<std::uint64_t> u64_arg(const PluginRequest& req, const Json& from, const char* key);
Result<std::optional<std::uint64_t>> optional_u64_arg(const PluginRequest& req, const Json& from, const char* key);
Result<std::int64_t> i64_arg(const PluginRequest& req, const Json& from, const char* key);
Result<std::vector<std::string>> text_list_arg(const PluginRequest& req, const Json& from, const char* key);
// A byte array sent as a list of numbers 0..255.
Result<std::vector<std::uint8_t>> bytes_arg(const PluginRequest& req, const Json& from, const char* key);
// The nested object under `key` (an empty object when absent or null).
Result<Json> object_arg(const PluginRequest& req, const Json& from, const char* key);

// The resource of kind T under the call's `rid`, or "resource id {} is invalid".
template <class T>
Result<std::shared_ptr<T>> resource_arg(PluginContext& ctx, const PluginRequest& req) {
  auto rid = u64_arg(req, req.args, "rid");
  if (!rid) return fail(rid.error());
  auto r = *rid <= UINT32_MAX ? ctx.resources.get<T>(static_cast<std::uint32_t>(*rid)) : nullptr;
  if (!r) return fail("resource id " + std::to_string(*rid) + " is invalid");
  return r;
}

// Forgets the call's `rid` (read before by resource_arg).
inline void close_resource_arg(PluginContext& ctx, const PluginRequest& req) {
  ctx.resources.close(static_cast<std::uint32_t>(req.args["rid"].get<std::uint64_t>()));
}

// Bytes as the list of numbers a page reads back into a Uint8Array.
Json bytes_json(const std::uint8_t* data, std::size_t size);

}  // namespace murmel
