#include "lib/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace murmel {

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
