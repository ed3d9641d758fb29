// The packaging marker of the Windows program file (see package_marker.cpp).
#pragma once
#include <cstdint>

namespace murmel {

// The section attribute takes a literal only.
#define MURMEL_PACKAGE_MARKER_SECTION ".murpkg"

// 16 bytes: where the marker text lies and how long it is (no NUL counted).
struct PackageMarker {
  const char* text;
  std::uint64_t length;
};
static_assert(sizeof(PackageMarker) == 16);

extern const PackageMarker package_marker;

}  // namespace murmel
