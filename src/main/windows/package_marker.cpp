// The packaging marker: the kind of installer the program is shipped in
// ("NSS", an NSIS installer), as its address and length in a section of its
// own, where the framework's bundle-type query finds it.
#include "main/windows/package_marker.h"

namespace murmel {

[[gnu::section(MURMEL_PACKAGE_MARKER_SECTION), gnu::used]] constinit const PackageMarker package_marker{"NSS", 3};

}  // namespace murmel
