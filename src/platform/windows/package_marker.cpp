// The marker section is found in the loaded image of the program file; the
// loader has already relocated the address it holds.
#include "platform/package_marker.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace murmel::platform {

// Returns a copy of the marker text, or nothing when the section is absent, too small or points
// outside the image.
std::optional<std::string> package_marker() {
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image, sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, image + dos.e_lfanew, sizeof nt);
  // The section table follows the optional header, whose size is taken from the file header.
  const unsigned char* sections =
      image + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(image);
  const std::uintptr_t end = begin + nt.OptionalHeader.SizeOfImage;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, sections + i * sizeof section, sizeof section);
    // A section name of the full eight characters has no terminator, so the comparison is bounded.
    if (std::strncmp(reinterpret_cast<const char*>(section.Name), MURMEL_PACKAGE_MARKER_SECTION, IMAGE_SIZEOF_SHORT_NAME) != 0)
      continue;
    std::uint64_t entry[2];  // address, length
    if (section.Misc.VirtualSize < sizeof entry) return std::nullopt;
    std::memcpy(entry, image + section.VirtualAddress, sizeof entry);
    // Subtracting avoids the overflow that address plus length could have. With an image from
    // 0x1000 to 0x5000, an entry at 0x4F00 may be at most 0x100 long.
    if (entry[0] < begin || entry[0] >= end || entry[1] > end - entry[0]) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(entry[0])), entry[1]);
  }
  return std::nullopt;
}

}  // namespace murmel::platform
