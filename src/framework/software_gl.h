// Is GL drawn in software on this machine? There the web views draw without
// accelerated compositing (which would redraw the whole window on every frame
// of an animation), and the pages are told so by a class on their root
// element, SOFTWARE_GL_CLASS, under which they swap their costliest effects
// (blur filters, smooth endless scaling) for cheaper forms that look alike.
#pragma once
#include <filesystem>

namespace murmel {

inline constexpr const char* SOFTWARE_GL_CLASS = "software-gl";

// The decision from its two inputs. `libgl_always_software` is the
// variable's value (null when unset), read as Mesa reads it: "1", "y", "yes"
// or "true" (letters in any case) force software; "0", "no", "false", an empty
// or any other value leave it to the hardware. Without a GPU render node GL is
// drawn in software whatever the variable says.
bool gl_drawn_in_software(const char* libgl_always_software, bool render_node_present);

// Does `dri` (normally /dev/dri) hold a GPU render node ("renderD128", ...)?
// A missing or unreadable folder holds none.
bool has_render_node(const std::filesystem::path& dri);

// This machine's answer: LIBGL_ALWAYS_SOFTWARE and /dev/dri.
bool gl_drawn_in_software();

}  // namespace murmel
