// Errors are values: a Result carries either the value or the exact error
// text that a command answers or a line prints.
#pragma once
#include <expected>
#include <string>

namespace murmel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace murmel
