// The program file's identity read back from the built murmel-invoke.exe with
// the system's own readers: the version resource and its strings, the icon
// group 32512, the common-controls manifest, and the packaging marker that the
// section ".murpkg" points to.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path program() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // tests/wine/identity_test.exe -> the build folder
  return fs::path(self).parent_path().parent_path().parent_path() / "murmel-invoke.exe";
}

class Module {
 public:
  explicit Module(const fs::path& file)
      : h_(LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() {
    if (h_) FreeLibrary(h_);
  }
  HMODULE get() const { return h_; }
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceExW(h_, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(h_, found)));
    return std::string(data, SizeofResource(h_, found));
  }

 private:
  HMODULE h_;
};

#pragma pack(push, 2)
struct IconGroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD size;
  WORD id;
};
#pragma pack(pop)

}  // namespace

TEST(Identity, VersionResourceHoldsTheNumbersAndStrings) {
  const std::wstring file = program().wstring();
  DWORD ignored = 0;
  std::vector<char> info(GetFileVersionInfoSizeW(file.c_str(), &ignored));
  ASSERT_FALSE(info.empty()) << "no version resource";
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 3));  // .3.0
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {{L"CompanyName", L"murmel"},
                 {L"FileDescription", L"Murmel"},
                 {L"FileVersion", L"0.1.3"},
                 {L"ProductName", L"Murmel"},
                 {L"ProductVersion", L"0.1.3"}};
  for (const auto& s : strings) {
    wchar_t* value = nullptr;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + s.name;
    ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) << key.size();
    EXPECT_EQ(std::wstring(value), s.value) << key.size();
  }
}

TEST(Identity, IconGroupAndManifest) {
  Module module(program());
  ASSERT_TRUE(module.get());
  const std::string group = module.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_EQ(group.size(), 6 + sizeof(IconGroupEntry));  // a header and one image
  IconGroupEntry entry;
  std::memcpy(&entry, group.data() + 6, sizeof entry);
  EXPECT_EQ(entry.width, 128);
  EXPECT_EQ(entry.height, 128);
  EXPECT_EQ(entry.bits, 32);
  const std::string image = module.resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
  EXPECT_EQ(image.size(), entry.size);
  EXPECT_EQ(image.rfind("\x89PNG", 0), 0u);

  const std::string manifest = module.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
  EXPECT_NE(manifest.find("language=\"*\""), std::string::npos);
}

TEST(Identity, PackagingMarkerSectionNamesTheInstallerKind) {
  std::ifstream in(program(), std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  const char* sections = bytes.data() + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                         nt.FileHeader.SizeOfOptionalHeader;
  // File offset of a virtual address.
  auto at = [&](std::uint64_t va) -> const char* {
    const std::uint64_t rva = va - nt.OptionalHeader.ImageBase;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      std::memcpy(&s, sections + i * sizeof s, sizeof s);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return bytes.data() + s.PointerToRawData + (rva - s.VirtualAddress);
    }
    return nullptr;
  };
  bool found = false;
  for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER s;
    std::memcpy(&s, sections + i * sizeof s, sizeof s);
    if (std::strncmp(reinterpret_cast<const char*>(s.Name), ".murpkg", IMAGE_SIZEOF_SHORT_NAME) != 0) continue;
    found = true;
    EXPECT_EQ(s.Misc.VirtualSize, 16u);
    std::uint64_t marker[2];
    std::memcpy(marker, bytes.data() + s.PointerToRawData, sizeof marker);
    EXPECT_EQ(marker[1], 3u);
    const char* text = at(marker[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, 3), "NSS");
  }
  EXPECT_TRUE(found) << "no .murpkg section";
}
