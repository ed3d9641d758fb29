// The packaging marker of the running program: a text that names the kind of
// installer it was shipped in ("NSS": an NSIS installer), which the packaging
// step puts in a section of the program file of its own (".murpkg": the
// marker's address and its length, 16 bytes).
#pragma once
#include <optional>
#include <string>

namespace murmel::platform {

// A macro: the section attribute that places the marker takes a literal only.
#define MURMEL_PACKAGE_MARKER_SECTION ".murpkg"

// The marker text; nothing when the program file has no such section (every
// Linux build, a test program) or its entry does not point into the program.
std::optional<std::string> package_marker();

}  // namespace murmel::platform
