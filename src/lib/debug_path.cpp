/*
 * Quotes text for console lines, with paths converted to text first.
 */
#include "lib/debug_path.h"

#include "lib/console.h"
#include "lib/utf8.h"

namespace murmel {

std::string debug_text(const std::string& text) {
  // Backslashes are doubled before `escape_controls` adds its own, so a real tab and a typed "\t"
  // stay distinct.
  std::string quoted;
  for (char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return "\"" + escape_controls(quoted) + "\"";
}

std::string debug_path(const std::filesystem::path& path) { return debug_text(path_text(path)); }

}  // namespace murmel
