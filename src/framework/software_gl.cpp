/*
 * Decides whether GL is drawn in software. The overload without arguments gathers the environment
 * variable and the render node check, then passes them to the one that decides.
 */
#include "framework/software_gl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace murmel {

bool gl_drawn_in_software(const char* libgl_always_software, bool render_node_present) {
  if (!render_node_present) return true;
  if (!libgl_always_software) return false;
  std::string value(libgl_always_software);
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "1" || value == "y" || value == "yes" || value == "true";
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; the loop then ends and
  // the answer is false.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool gl_drawn_in_software() {
  return gl_drawn_in_software(std::getenv("LIBGL_ALWAYS_SOFTWARE"), has_render_node("/dev/dri"));
}

}  // namespace murmel
