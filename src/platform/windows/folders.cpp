// Folders from the shell and the kernel: the roaming application-data folder
// (FOLDERID_RoamingAppData), the temporary folder (GetTempPath2W where the
// system has it, else GetTempPathW) and the program's own file.
#include "platform/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <utility>

#include "platform/windows/win32_text.h"

namespace murmel::platform {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  // Default flags, no access token: the calling user's folder.
  const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
  if (FAILED(hr) || !raw) return std::nullopt;
  return fs::path(raw);
}

const KNOWNFOLDERID* known_folder_id(UserFolder folder) {
  switch (folder) {
    case UserFolder::Home: return &FOLDERID_Profile;
    case UserFolder::Cache:
    case UserFolder::LocalData: return &FOLDERID_LocalAppData;
    case UserFolder::Config:
    case UserFolder::Data: return &FOLDERID_RoamingAppData;
    case UserFolder::Font: return &FOLDERID_Fonts;
    case UserFolder::Audio: return &FOLDERID_Music;
    case UserFolder::Desktop: return &FOLDERID_Desktop;
    case UserFolder::Document: return &FOLDERID_Documents;
    case UserFolder::Download: return &FOLDERID_Downloads;
    case UserFolder::Picture: return &FOLDERID_Pictures;
    case UserFolder::Public: return &FOLDERID_Public;
    case UserFolder::Template: return &FOLDERID_Templates;
    case UserFolder::Video: return &FOLDERID_Videos;
    case UserFolder::Executable:
    case UserFolder::Runtime: return nullptr;  // Windows has none
  }
  return nullptr;
}

}  // namespace

std::optional<fs::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

Result<fs::path> user_folder(UserFolder folder) {
  const KNOWNFOLDERID* id = known_folder_id(folder);
  auto path = id ? known_folder(*id) : std::nullopt;
  if (!path) return fail(std::string(user_folder_name(folder)) + " folder is not set");
  return *path;
}

std::optional<fs::path> program_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

fs::path temp_dir() {
  using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  // Looked up at run time: systems before Windows 11 (and Wine 8) lack it.
  static const auto get_temp_path2 = reinterpret_cast<GetTempPathFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  const GetTempPathFn get = get_temp_path2 ? get_temp_path2 : &GetTempPathW;
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = get(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return fs::path(L"C:\\Windows\\Temp\\");
  return fs::path(std::wstring(buffer, n));
}

std::string os_error_text(int code) {
  return win32::system_message(static_cast<DWORD>(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& error) {
  if (error.category() != std::generic_category()) return os_error_text(error.value());
  // The C library's codes (the standard library's own file calls give them
  // too), as the system's codes for the same failure.
  static constexpr std::pair<std::errc, DWORD> SYSTEM_CODES[] = {
      {std::errc::no_such_file_or_directory, ERROR_FILE_NOT_FOUND},
      {std::errc::permission_denied, ERROR_ACCESS_DENIED},
      {std::errc::operation_not_permitted, ERROR_ACCESS_DENIED},
      {std::errc::is_a_directory, ERROR_ACCESS_DENIED},  // what opening a folder as a file gives
      {std::errc::file_exists, ERROR_ALREADY_EXISTS},
      {std::errc::not_a_directory, ERROR_DIRECTORY},
      {std::errc::directory_not_empty, ERROR_DIR_NOT_EMPTY},
      {std::errc::file_too_large, ERROR_FILE_TOO_LARGE},
      {std::errc::no_space_on_device, ERROR_DISK_FULL},
      {std::errc::read_only_file_system, ERROR_WRITE_PROTECT},
      {std::errc::cross_device_link, ERROR_NOT_SAME_DEVICE},
      {std::errc::filename_too_long, ERROR_FILENAME_EXCED_RANGE},
      {std::errc::invalid_argument, ERROR_INVALID_PARAMETER},
      {std::errc::device_or_resource_busy, ERROR_BUSY},
      {std::errc::io_error, ERROR_GEN_FAILURE},
  };
  for (const auto& [condition, code] : SYSTEM_CODES)
    if (error == condition) return os_error_text(static_cast<int>(code));
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace murmel::platform
