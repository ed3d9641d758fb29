// Errors are values: a Result carries either the value or the exact error
// text that a command answers or a line prints.
#pragma once
#include <expected>
#include <string>

namespace murmel {

// [[nodiscard]]: a dropped Result is a dropped error, so the compiler says so.
template <class T>
struct [[nodiscard]] Result : std::expected<T, std::string> {
  using std::expected<T, std::string>::expected;
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace murmel
