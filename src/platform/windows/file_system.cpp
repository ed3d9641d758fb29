// The file layer on Windows: HANDLEs from CreateFileW, the system's error
// codes, and security descriptors in place of permission bits.
//
// Permission bits: Windows has only the read-only attribute, so a mode's
// owner-write bit sets or clears it, and a FileInfo's mode is made up from it
// as the C library does (0444 or 0666, plus the type). A mode that gives the
// group and others nothing (0600, 0700; Access::OwnerOnly) creates the file or
// folder with a protected access list that grants the calling user alone;
// every other mode keeps the access list inherited from the folder.
// restrict_to_owner puts that owner-only list on a file or folder of ours.
// Owners: a rewrite gives the new file the owner and primary group of the
// file it replaces (copy_owner_from); its access list is the new file's own.
//
// Links: a link at the end of a path is refused with ERROR_STOPPED_ON_SYMLINK
// where the caller asks not to follow it; resolve_final_link follows it with
// GetFinalPathNameByHandleW (a dangling link is left as it is, a loop refused).
#include "platform/file_system.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>

#include "platform/folders.h"
#include "platform/windows/security.h"
#include "platform/windows/win32_handle.h"

namespace murmel::platform {

namespace fs = std::filesystem;
using win32::Handle;

namespace {

// Type bits of the mode a FileInfo carries, as POSIX numbers them.
constexpr std::uint32_t TYPE_DIRECTORY = 0040000, TYPE_REGULAR = 0100000, TYPE_LINK = 0120000;
constexpr std::uint32_t GROUP_AND_OTHERS = 077, OWNER_WRITE = 0200;
constexpr int STOPPED_ON_SYMLINK = 681;  // ERROR_STOPPED_ON_SYMLINK, which the headers here lack
constexpr std::int64_t FILETIME_TICKS_PER_MS = 10'000;
constexpr int RENAME_TRIES = 50;
constexpr DWORD RENAME_RETRY_MS = 20;
constexpr std::int64_t FILETIME_EPOCH_MS = 11'644'473'600'000;  // 1601-01-01 to 1970-01-01

std::string last_error() { return os_error_text(static_cast<int>(GetLastError())); }

bool has_nul(const fs::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

HANDLE handle_of(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

std::int64_t millis(LARGE_INTEGER t) { return t.QuadPart / FILETIME_TICKS_PER_MS - FILETIME_EPOCH_MS; }

std::int64_t millis(FILETIME t) {
  LARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = static_cast<LONG>(t.dwHighDateTime);
  return millis(v);
}

bool is_link(const FILE_ATTRIBUTE_TAG_INFO& tag) {
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

Result<FileInfo> info_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION by_handle;
  if (!GetFileInformationByHandle(h, &by_handle)) return fail(last_error());
  FILE_BASIC_INFO basic{};
  const bool has_basic = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool has_tag = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag);
  FileInfo info;
  const DWORD attributes = by_handle.dwFileAttributes;
  if (has_tag && is_link(tag)) {
    info.kind = FileKind::Symlink;
    info.mode = TYPE_LINK;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::Directory;
    info.mode = TYPE_DIRECTORY | 0111;
  } else if (GetFileType(h) == FILE_TYPE_DISK) {
    info.kind = FileKind::Regular;
    info.mode = TYPE_REGULAR;
  }
  info.mode |= (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  info.size = (static_cast<std::uint64_t>(by_handle.nFileSizeHigh) << 32) | by_handle.nFileSizeLow;
  info.mtime_ms = millis(by_handle.ftLastWriteTime);
  info.atime_ms = millis(by_handle.ftLastAccessTime);
  // The time of the last change of content or metadata, as ctime is elsewhere.
  info.ctime_ms = has_basic ? millis(basic.ChangeTime) : info.mtime_ms;
  info.dev = by_handle.dwVolumeSerialNumber;
  info.ino = (static_cast<std::uint64_t>(by_handle.nFileIndexHigh) << 32) | by_handle.nFileIndexLow;
  info.nlink = by_handle.nNumberOfLinks;
  return info;
}

// Opens the path itself (a folder too) to read its metadata.
// An empty handle on failure, with the reason in GetLastError().
Handle metadata_handle(const fs::path& path, bool follow_links) {
  return Handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
}

Result<Handle> open_for_metadata(const fs::path& path, bool follow_links) {
  Handle h = metadata_handle(path, follow_links);
  if (!h) return fail(last_error());
  return h;
}

Status set_end_of_file(HANDLE h, std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) return fail(last_error());
  return {};
}

// The security a new file or folder gets for `mode`: owner-only when the
// group and others get nothing, else the folder's inherited default.
Result<std::optional<win32::OwnerOnlySecurity>> security_for(std::uint32_t mode, bool folder) {
  if (mode & GROUP_AND_OTHERS) return std::optional<win32::OwnerOnlySecurity>();
  auto security = win32::owner_only_security(folder);
  if (!security) return fail(security.error());
  return std::optional<win32::OwnerOnlySecurity>(std::move(*security));
}

class Win32FileSystem final : public FileSystem {
 public:
  Result<NativeFile> open(const fs::path& path, const OpenOptions& o) override {
    DWORD access = FILE_READ_ATTRIBUTES;
    if (o.read) access |= GENERIC_READ;
    // Appending leaves out FILE_WRITE_DATA, so every write goes to the end.
    if (o.append)
      access |= FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | READ_CONTROL | SYNCHRONIZE;
    else if (o.write)
      access |= GENERIC_WRITE;
    // The file stays open to renames and deletes, as a descriptor does.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A link at the end is opened itself and refused below; a truncation
    // waits until then, so a link's target is never cut.
    const bool truncate_later = o.truncate && !o.follow_last_link;
    DWORD disposition;
    if (o.create_new)
      disposition = CREATE_NEW;
    else if (o.create)
      disposition = (o.truncate && !truncate_later) ? CREATE_ALWAYS : OPEN_ALWAYS;
    else
      disposition = (o.truncate && !truncate_later) ? TRUNCATE_EXISTING : OPEN_EXISTING;
    DWORD flags = (o.mode & OWNER_WRITE) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    if (!o.follow_last_link || o.create_new) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    auto security = security_for(o.mode, false);
    if (!security) return fail(security.error());
    Handle h(CreateFileW(path.c_str(), access, share, *security ? (*security)->attributes() : nullptr, disposition,
                         flags, nullptr));
    if (!h) return fail(last_error());
    if (!o.follow_last_link) {
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) && is_link(tag))
        return fail(os_error_text(STOPPED_ON_SYMLINK));
    }
    // Pipes, consoles and devices are no regular files; CreateFileW never
    // waits on them, so the type is checked on the open handle.
    if (o.regular_only && GetFileType(h.get()) != FILE_TYPE_DISK) return fail(NOT_A_REGULAR_FILE);
    if (truncate_later)
      if (auto cut = set_end_of_file(h.get(), 0); !cut) return fail(cut.error());
    return reinterpret_cast<NativeFile>(h.release());
  }

  Result<std::size_t> read(NativeFile file, std::span<std::uint8_t> into) override {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), MAXDWORD));
    DWORD got = 0;
    if (!ReadFile(handle_of(file), into.data(), want, &got, nullptr)) {
      // A pipe whose writer closed it has simply ended.
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
      return fail(last_error());
    }
    return static_cast<std::size_t>(got);
  }

  Result<std::size_t> write(NativeFile file, std::span<const std::uint8_t> data) override {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(handle_of(file), data.data(), want, &written, nullptr)) return fail(last_error());
    if (written == 0 && want != 0) return fail(os_error_text(ERROR_WRITE_FAULT));  // no progress: never loop on it
    return static_cast<std::size_t>(written);
  }

  Status sync(NativeFile file) override {
    if (!FlushFileBuffers(handle_of(file))) return fail(last_error());
    return {};
  }

  Status close(NativeFile file) override {
    if (!CloseHandle(handle_of(file))) return fail(last_error());
    return {};
  }

  // A process that has the target open without sharing its deletion (a virus
  // scanner, an indexer, a reader of the settings) refuses the replace for as
  // long as it holds the file; such a refusal is tried again for about a
  // second before it is reported.
  Status rename(const fs::path& from, const fs::path& to) override {
    for (int attempt = 1;; ++attempt) {
      if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
      const DWORD error = GetLastError();
      const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
      if (!busy || attempt == RENAME_TRIES) return fail(os_error_text(static_cast<int>(error)));
      Sleep(RENAME_RETRY_MS);
    }
  }
};

// Whether the path's access list is already the owner-only one.
bool owner_only_already(PSECURITY_DESCRIPTOR current, PACL dacl, const std::wstring& sid) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!dacl || !GetSecurityDescriptorControl(current, &control, &revision) || !(control & SE_DACL_PROTECTED))
    return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return false;
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(&reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) return false;
    const bool own = sid == text;
    LocalFree(text);
    if (!own) return false;
  }
  return true;
}

}  // namespace

FileSystem& FileSystem::Default() {
  static Win32FileSystem win32;
  return win32;
}

Result<std::uint64_t> File::seek(std::int64_t offset, Seek whence) {
  const DWORD method = whence == Seek::Start ? FILE_BEGIN : whence == Seek::Current ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance, at;
  distance.QuadPart = offset;
  if (!SetFilePointerEx(handle_of(native_), distance, &at, method)) return fail(last_error());
  return static_cast<std::uint64_t>(at.QuadPart);
}

Status File::truncate(std::uint64_t length) { return set_end_of_file(handle_of(native_), length); }

Result<FileInfo> File::info() const { return info_of(handle_of(native_)); }

Status File::set_permissions(std::uint32_t mode) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_of(native_), FileBasicInfo, &basic, sizeof basic)) return fail(last_error());
  DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (!(mode & OWNER_WRITE)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == basic.FileAttributes) return {};
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  // Zero times mean "leave unchanged".
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = basic.LastWriteTime.QuadPart =
      basic.ChangeTime.QuadPart = 0;
  if (!SetFileInformationByHandle(handle_of(native_), FileBasicInfo, &basic, sizeof basic)) return fail(last_error());
  return {};
}

Status File::copy_owner_from(const fs::path& other) {
  if (has_nul(other)) return fail(NUL_IN_PATH);
  constexpr SECURITY_INFORMATION OWNER_AND_GROUP = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
  PSID owner = nullptr, group = nullptr, own_owner = nullptr, own_group = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (const DWORD got = GetNamedSecurityInfoW(other.c_str(), SE_FILE_OBJECT, OWNER_AND_GROUP, &owner, &group, nullptr,
                                              nullptr, &raw);
      got != ERROR_SUCCESS)
    return fail(os_error_text(static_cast<int>(got)));
  std::unique_ptr<void, decltype(&LocalFree)> wanted(raw, &LocalFree);
  raw = nullptr;
  if (const DWORD got = GetSecurityInfo(handle_of(native_), SE_FILE_OBJECT, OWNER_AND_GROUP, &own_owner, &own_group,
                                        nullptr, nullptr, &raw);
      got != ERROR_SUCCESS)
    return fail(os_error_text(static_cast<int>(got)));
  std::unique_ptr<void, decltype(&LocalFree)> have(raw, &LocalFree);
  // A file system without security (FAT) has no owner to keep.
  const bool keep_owner = owner && !(own_owner && EqualSid(owner, own_owner));
  const bool keep_group = group && !(own_group && EqualSid(group, own_group));
  if (!keep_owner && !keep_group) return {};
  // Giving a file to another needs a privilege the process may not hold:
  // then the file is left alone, as one the caller may not write.
  Handle writable(ReOpenFile(handle_of(native_), WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0));
  if (!writable ||
      SetSecurityInfo(writable.get(), SE_FILE_OBJECT,
                      (keep_owner ? OWNER_SECURITY_INFORMATION : 0) | (keep_group ? GROUP_SECURITY_INFORMATION : 0),
                      keep_owner ? owner : nullptr, keep_group ? group : nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return fail(os_error_text(ERROR_ACCESS_DENIED));
  return {};
}

Result<FileInfo> path_info(const fs::path& path, bool follow_links) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  auto h = open_for_metadata(path, follow_links);
  if (!h) return fail(h.error());
  return info_of(h->get());
}

Status create_directory(const fs::path& path, std::uint32_t mode) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  auto security = security_for(mode, true);
  if (!security) return fail(security.error());
  if (!CreateDirectoryW(path.c_str(), *security ? (*security)->attributes() : nullptr)) return fail(last_error());
  return {};
}

Status create_directories(const fs::path& path, Access access) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (path.empty()) return {};
  if (auto info = path_info(path)) {
    if (info->kind == FileKind::Directory) return {};
    return fail(os_error_text(ERROR_ALREADY_EXISTS));
  }
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path)
    if (auto ok = create_directories(parent, access); !ok) return ok;
  auto made = create_directory(path, access == Access::OwnerOnly ? 0700 : 0755);
  if (!made) {
    // Made by another in the meantime: as good as made here.
    if (auto info = path_info(path); info && info->kind == FileKind::Directory) return {};
  }
  return made;
}

Result<bool> restrict_to_owner(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  auto info = path_info(path, false);
  if (!info) return fail(info.error());
  if (info->kind != FileKind::Directory && info->kind != FileKind::Regular) return false;
  auto sid = win32::user_sid_text();
  if (!sid) return fail(sid.error());
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (const DWORD got = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                              nullptr, &dacl, nullptr, &raw);
      got != ERROR_SUCCESS)
    return fail(os_error_text(static_cast<int>(got)));
  std::unique_ptr<void, decltype(&LocalFree)> current(raw, &LocalFree);
  LPWSTR owner_text = nullptr;
  if (!ConvertSidToStringSidW(owner, &owner_text)) return fail(last_error());
  const bool ours = *sid == owner_text;
  LocalFree(owner_text);
  if (!ours || owner_only_already(raw, dacl, *sid)) return false;  // another's file is left alone
  auto security = win32::owner_only_security(info->kind == FileKind::Directory);
  if (!security) return fail(security.error());
  BOOL present = FALSE, defaulted = FALSE;
  PACL owner_only = nullptr;
  if (!GetSecurityDescriptorDacl(security->descriptor(), &present, &owner_only, &defaulted)) return fail(last_error());
  if (const DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, owner_only, nullptr);
      set != ERROR_SUCCESS)
    return fail(os_error_text(static_cast<int>(set)));
  return true;
}

Status remove_file(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (!DeleteFileW(path.c_str())) return fail(last_error());
  return {};
}

Status remove_directory(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  if (!RemoveDirectoryW(path.c_str())) return fail(last_error());
  return {};
}

Status truncate_path(const fs::path& path, std::uint64_t length) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr));
  if (!h) return fail(last_error());
  return set_end_of_file(h.get(), length);
}

Result<fs::path> resolve_final_link(const fs::path& path) {
  if (has_nul(path)) return path;
  auto self = open_for_metadata(path, false);
  if (!self) return path;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(self->get(), FileAttributeTagInfo, &tag, sizeof tag) || !is_link(tag)) return path;
  const Handle target = metadata_handle(path, true);
  if (!target) {
    // Dangling: left as it is. A loop (ERROR_CANT_RESOLVE_FILENAME) or a
    // target that can't be opened is refused, never written over.
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return path;
    return fail(os_error_text(static_cast<int>(code)));
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(target.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return path;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  // "\\?\C:\..." -> "C:\...", "\\?\UNC\server\..." -> "\\server\...".
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + buffer.substr(8));
  if (buffer.starts_with(L"\\\\?\\")) return fs::path(buffer.substr(4));
  return fs::path(buffer);
}

Status check_writable(const fs::path& path) {
  if (has_nul(path)) return fail(NUL_IN_PATH);
  // Opening for writing changes nothing, and answers for the read-only
  // attribute and the access list alike.
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h && GetLastError() == ERROR_ACCESS_DENIED) {
    auto info = path_info(path);
    if (!info || info->kind != FileKind::Directory) return fail(os_error_text(ERROR_ACCESS_DENIED));
  }
  return {};
}

std::uint64_t current_process_id() { return GetCurrentProcessId(); }

bool process_running(std::uint64_t id) {
  if (id == 0 || id > MAXDWORD) return false;
  Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
  // Another user's process can't be opened, but it runs.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace murmel::platform
