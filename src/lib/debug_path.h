// A path or text in the quoted, escaped form of the console lines:
// between double quotes, with backslashes, quotes and control characters escaped.
#pragma once
#include <filesystem>
#include <string>

namespace murmel {

std::string debug_text(const std::string& text);
std::string debug_path(const std::filesystem::path& path);

}  // namespace murmel
