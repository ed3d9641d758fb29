#include "lib/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

namespace murmel {

Status check_json_depth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return fail("JSON nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

Result<Json> read_json(std::string_view text) {
  if (auto shallow = check_json_depth(text); !shallow) return fail(shallow.error());
  // The parser takes a NUL byte for the end of input; JSON has no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte in JSON text");
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

namespace {

// Skims the top level of an object text for the raw text of one member,
// stepping over the other members without reading them. The last one counts,
// as for the parser.
class MemberSkimmer {
 public:
  explicit MemberSkimmer(std::string_view text) : text_(text) {}

  std::optional<std::string_view> find(std::string_view key) {
    std::optional<std::string_view> found;
    if (text_.starts_with("\xEF\xBB\xBF")) i_ = 3;  // the parser skips a byte-order mark too
    blank();
    if (!at('{')) return found;
    ++i_;
    for (;;) {
      blank();
      const std::size_t key_at = i_;
      if (!at('"') || !skip_string()) return found;
      const std::string_view name = text_.substr(key_at, i_ - key_at);
      blank();
      if (!at(':')) return found;
      ++i_;
      blank();
      const std::size_t value_at = i_;
      if (!skip_value()) return found;
      if (auto read = read_json(name); read && read->is_string() && read->get_ref<const std::string&>() == key)
        found = text_.substr(value_at, i_ - value_at);
      blank();
      if (!at(',')) return found;
      ++i_;
    }
  }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }

  void blank() {
    while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r')) ++i_;
  }

  // At the opening quote; ends after the closing one.
  bool skip_string() {
    for (++i_; i_ < text_.size(); ++i_) {
      if (text_[i_] == '\\') {
        ++i_;
      } else if (text_[i_] == '"') {
        ++i_;
        return true;
      }
    }
    return false;
  }

  // Brackets are counted, not matched: the value is read properly later.
  bool skip_value() {
    if (at('"')) return skip_string();
    if (at('[') || at('{')) {
      std::size_t depth = 0;
      while (i_ < text_.size()) {
        const char c = text_[i_];
        if (c == '"') {
          if (!skip_string()) return false;
          continue;
        }
        ++i_;
        if (c == '[' || c == '{') ++depth;
        if ((c == ']' || c == '}') && --depth == 0) return true;
      }
      return false;
    }
    const std::size_t start = i_;
    while (i_ < text_.size() && std::string_view(",}] \t\n\r").find(text_[i_]) == std::string_view::npos) ++i_;
    return i_ > start;
  }

  std::string_view text_;
  std::size_t i_ = 0;
};

}  // namespace

Json readable_member(std::string_view object_text, std::string_view key) {
  auto text = MemberSkimmer(object_text).find(key);
  if (!text) return nullptr;
  auto value = read_json(*text);
  return value ? std::move(*value) : Json(nullptr);
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Shortest round-trip digits, laid out the way the settings files have always
// been written: plain decimals for moderate magnitudes ("0.4", "1.0",
// "123456.0"), "1e20" / "1.5e-7" beyond them.
std::string format_f32(float value) {
  if (!std::isfinite(value)) return "null";
  if (value == 0.0f) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);  // e.g. "-1.5e+20"
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out.push_back('-');
    pos = 1;
  }
  const auto e_at = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e_at; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  const int exp10 = std::atoi(sci.c_str() + e_at + 1);
  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;           // position of the decimal point
  const int k = kk - length;          // exponent of the last digit
  if (k >= 0 && kk <= 13) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 13) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -6 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

float narrow_to_f32(double value) {
  // Beyond half an ulp above the largest float the nearest value is infinity.
  constexpr double NUMBER_OVERFLOW = 0x1.ffffffp127;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(value) >= NUMBER_OVERFLOW) return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
  return static_cast<float>(value);
}

}  // namespace murmel
