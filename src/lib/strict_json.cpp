/*
 * Turns one record's text into a shallow value in a single pass of the parser's events.
 * read_record_json first refuses what the parser would let through, then hands the text to a
 * TopLevelBuilder, whose callbacks track the nesting depth and store values through put. A
 * callback that returns false stops the parse, and read_record_json then turns the state left in
 * the builder into an error.
 */
#include "lib/strict_json.h"

namespace murmel {
namespace {

// Builds the top level and its direct members; deeper values are only checked
// for syntax by the parser.
class TopLevelBuilder final : public nlohmann::json_sax<Json> {
 public:
  Json root;
  bool duplicate_key = false;

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    // Stored before depth_ grows, so the container lands in its parent as an empty value. In
    // {"a":{"b":1}} the inner object is put at depth 1 as "a", and the 1 arrives at depth 2, where
    // put drops it.
    put(Json::object());
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    // Deeper keys are passed over, so key_ keeps naming the top-level member and a repeat inside a
    // nested object is accepted.
    if (depth_ == 1) {
      if (root.contains(k)) {
        duplicate_key = true;
        return false;
      }
      key_ = k;
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    put(Json::array());
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

  std::string error;

 private:
  bool put(Json v) {
    if (depth_ == 0) {
      root = std::move(v);
    } else if (depth_ == 1) {
      if (root.is_object())
        root[key_] = std::move(v);
      else
        root.push_back(std::move(v));
    }
    return true;
  }

  int depth_ = 0;
  std::string key_;
};

}  // namespace

Result<Json> read_record_json(std::string_view text) {
  // The parser would skip a byte-order mark silently.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  // The parser takes a NUL byte for the end of input; JSON has no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in JSON text");
  if (auto shallow = check_json_depth(text); !shallow) return fail(shallow.error());
  TopLevelBuilder builder;
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
  // Asked before ok: a repeated key also makes ok false but leaves error empty, and would be
  // reported as plain invalid JSON.
  if (builder.duplicate_key) return fail("duplicate field");
  if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  return std::move(builder.root);
}

const char* json_kind_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace murmel
