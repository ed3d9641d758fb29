// UTF-8 text, and paths as UTF-8 text. The program's texts are UTF-8; a path
// is the system's own: bytes on Linux, UTF-16 on Windows. Converting through
// std::filesystem::path's std::string forms would use the locale's code page
// on Windows, so every path that becomes text, or text that becomes a path,
// goes through here.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace murmel {

bool is_valid_utf8(std::string_view text);
// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as UTF-8 text for answers, files and lines; what does not decode
// (bytes that are not UTF-8, a lone UTF-16 surrogate) becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);
// The same with "/" between the parts on every system (Windows writes "\").
std::string generic_path_text(const std::filesystem::path& path);
// A UTF-8 text (a setting, a command's argument) as a path.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace murmel
