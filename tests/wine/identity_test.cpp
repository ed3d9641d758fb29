// The identity of both program files (murmel.exe, murmel-invoke.exe) read back
// with the system's own readers: the version resource and its strings, the
// icon group 32512, the common-controls manifest, and the packaging marker
// that the section ".murpkg" points to; and, as shipped, no debug information. This test program is linked with the
// same identity, so the pages' bundle-type query answers from its marker.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "../support/plugin_call.h"

namespace fs = std::filesystem;

namespace {

// Checks the built program files by reading them from disk, without running them. Version data
// comes through the system's version calls, icon and manifest through Module, and section facts
// through PeFile, which parses the raw bytes itself. Each check takes one path, and
// for_each_program runs it on both names. The bundle-type test differs: it asks a plugin context
// inside this test process.
const wchar_t* const PROGRAMS[] = {L"murmel.exe", L"murmel-invoke.exe"};

fs::path program(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  // Three parent_path steps drop the file name, then "wine", then "tests", so the test must stay
  // two folders below the programs.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // tests/wine/identity_test.exe -> the build folder
  return fs::path(self).parent_path().parent_path().parent_path() / name;
}

class Module {
 public:
  // Mapped as data, the program's code does not run and its imports are not loaded, yet resource
  // lookups work on the handle.
  explicit Module(const fs::path& file)
      : h_(LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Module() {
    if (h_) FreeLibrary(h_);
  }
  HMODULE get() const { return h_; }
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = FindResourceExW(h_, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    // A missing resource becomes an empty string, so callers see it as a failed size or text
    // comparison.
    if (!found) return {};
    const auto* data = static_cast<const char*>(LockResource(LoadResource(h_, found)));
    // The copy lets the result outlive the mapping, which ends with the Module.
    return std::string(data, SizeofResource(h_, found));
  }

 private:
  HMODULE h_;
};

#pragma pack(push, 2)
// Two-byte packing keeps this at 14 bytes, as stored in the resource. Default alignment would pad
// it to 16, and the size check on the group would fail.
struct IconGroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD size;
  WORD id;
};
#pragma pack(pop)

void version_resource_holds_the_numbers_and_strings(const fs::path& program) {
  const std::wstring file = program.wstring();
  DWORD ignored = 0;
  // A size of 0 means there is no version resource; the empty vector is caught on the next line.
  std::vector<char> info(GetFileVersionInfoSizeW(file.c_str(), &ignored));
  ASSERT_FALSE(info.empty()) << "no version resource";
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns a pointer into info, so info must stay alive and unchanged while fixed is
  // read.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: (1, 0) is major 0 in the high word and minor 1 in the low
  // word.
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
    // The eight hex digits are the string table's language and code page; strings filed under
    // another pair are not found.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + s.name;
    ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) << key.size();
    EXPECT_EQ(std::wstring(value), s.value) << key.size();
  }
}

void icon_group_and_manifest(const fs::path& program) {
  Module module(program);
  ASSERT_TRUE(module.get());
  const std::string group = module.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  // The header takes 6 bytes and the entry 14, so exactly one image gives 20 bytes; a second would
  // give 34.
  ASSERT_EQ(group.size(), 6 + sizeof(IconGroupEntry));  // a header and one image
  IconGroupEntry entry;
  std::memcpy(&entry, group.data() + 6, sizeof entry);
  EXPECT_EQ(entry.width, 128);
  EXPECT_EQ(entry.height, 128);
  EXPECT_EQ(entry.bits, 32);
  // The group only describes the image; its pixels are a separate RT_ICON resource, found by the
  // id in the entry.
  const std::string image = module.resource(RT_ICON, MAKEINTRESOURCEW(entry.id));
  EXPECT_EQ(image.size(), entry.size);
  EXPECT_EQ(image.rfind("\x89PNG", 0), 0u);

  const std::string manifest = module.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
  EXPECT_NE(manifest.find("language=\"*\""), std::string::npos);
}

// A program file's headers and its sections, long names ("/N" into the
// string table after the symbols) resolved.
struct PeFile {
  std::vector<char> bytes;
  IMAGE_NT_HEADERS64 nt{};
  std::vector<std::pair<std::string, IMAGE_SECTION_HEADER>> sections;

  // A file that is missing or shorter than a DOS header leaves sections empty, so callers assert
  // on that before they use anything else.
  explicit PeFile(const fs::path& program) {
    std::ifstream in(program, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return;
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, bytes.data(), sizeof dos);
    std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
    // The section table follows the optional header, whose length is taken from the file header
    // instead of being assumed.
    const char* headers = bytes.data() + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                          nt.FileHeader.SizeOfOptionalHeader;
    // A COFF symbol record is 18 bytes, and the string table starts right after the last one. With
    // 0 symbols it starts at PointerToSymbolTable itself.
    const char* strings = bytes.data() + nt.FileHeader.PointerToSymbolTable + nt.FileHeader.NumberOfSymbols * 18;
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      std::memcpy(&s, headers + i * sizeof s, sizeof s);
      // A name of exactly 8 characters has no terminating zero, hence the bounded length.
      std::string name(reinterpret_cast<const char*>(s.Name), strnlen(reinterpret_cast<const char*>(s.Name), 8));
      // ".gnu_debuglink" has 14 characters and cannot fit the 8-byte field. A field such as "/4"
      // means the name starts 4 bytes into the string table.
      if (name.starts_with("/")) name = strings + std::stoul(name.substr(1));
      sections.emplace_back(name, s);
    }
  }

  // The bytes at a virtual address.
  const char* at(std::uint64_t va) const {
    // Section ranges are relative to the image base. For a section at 0x3000 with its data at file
    // offset 0x1A00, base + 0x3010 gives offset 0x1A10.
    const std::uint64_t rva = va - nt.OptionalHeader.ImageBase;
    for (const auto& [name, s] : sections)
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return bytes.data() + s.PointerToRawData + (rva - s.VirtualAddress);
    // Reached for addresses in no section, and for those past a section's stored data, which have
    // no bytes in the file.
    return nullptr;
  }
};

void packaging_marker_section_names_the_installer_kind(const fs::path& program) {
  const PeFile pe(program);
  ASSERT_FALSE(pe.sections.empty());
  bool found = false;
  for (const auto& [name, s] : pe.sections) {
    if (name != ".murpkg") continue;
    found = true;
    EXPECT_EQ(s.Misc.VirtualSize, 16u);
    // The section's 16 bytes are two 64-bit values: the address of the text and its length, 3 for
    // "NSS".
    std::uint64_t marker[2];
    std::memcpy(marker, pe.bytes.data() + s.PointerToRawData, sizeof marker);
    EXPECT_EQ(marker[1], 3u);
    // The file was never loaded, so the stored address still refers to the preferred image base,
    // which is what at() subtracts.
    const char* text = pe.at(marker[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, 3), "NSS");
  }
  EXPECT_TRUE(found) << "no .murpkg section";
}

// The debug information lies beside the shipped file, which only links to it.
void no_debug_information_inside(const fs::path& program) {
  const PeFile pe(program);
  ASSERT_FALSE(pe.sections.empty());
  EXPECT_EQ(pe.nt.FileHeader.NumberOfSymbols, 0u);
  bool linked = false;
  for (const auto& [name, s] : pe.sections) {
    EXPECT_FALSE(name.starts_with(".debug")) << name;
    linked = linked || name == ".gnu_debuglink";
  }
  EXPECT_TRUE(linked) << "no .gnu_debuglink section";
  // The name is appended, not replaced: murmel.exe needs murmel.exe.debug beside it.
  EXPECT_TRUE(fs::is_regular_file(program.string() + ".debug"));
}

}  // namespace

// Each check on every program file of the table.
template <class Check>
void for_each_program(Check check) {
  for (const wchar_t* name : PROGRAMS) {
    SCOPED_TRACE(program(name).string());
    // A failed ASSERT returns from the check only, so the loop still goes on to the next program.
    check(program(name));
  }
}

TEST(Identity, VersionResourceHoldsTheNumbersAndStrings) {
  for_each_program(version_resource_holds_the_numbers_and_strings);
}

TEST(Identity, IconGroupAndManifest) { for_each_program(icon_group_and_manifest); }

TEST(Identity, PackagingMarkerSectionNamesTheInstallerKind) {
  for_each_program(packaging_marker_section_names_the_installer_kind);
}

TEST(Identity, BundleTypeQueryAnswersTheMarkersInstallerKind) {
  auto ctx = murmel::make_plugin_context(nullptr, {}, {});
  ASSERT_TRUE(ctx) << ctx.error();
  const auto answer = murmel::test::plugin_call(**ctx, "plugin:app|bundle_type");
  EXPECT_TRUE(answer.ok);
  // The answer is the installer kind's name, not the marker's three letters "NSS".
  EXPECT_EQ(answer.value, "nsis");
}

TEST(Identity, ShippedFilesCarryNoDebugInformation) { for_each_program(no_debug_information_inside); }
