// The packaging marker of the Windows program file (see package_marker.cpp).
#pragma once
#include <cstdint>

#include "platform/package_marker.h"

namespace murmel {

// 16 bytes: where the marker text lies and how long it is (no NUL counted).
struct PackageMarker {
  const char* text;
  std::uint64_t length;
};
static_assert(sizeof(PackageMarker) == 16);

extern const PackageMarker package_marker;

}  // namespace murmel
