// LoadLibraryExW, never with the default search, which also looks in the
// working folder and along PATH, where anyone may plant a library of the
// same name: a path is loaded with only its own folder and the system folder
// searched for the libraries it imports in turn (the toolkit's runtime lies
// beside it); a plain name is looked for in the program's folder and the
// system folder alone.
#include "platform/native_library.h"

#include <windows.h>

#include <utility>

#include "platform/folders.h"
#include "platform/windows/win32_text.h"

namespace murmel::platform {

Result<NativeLibrary> NativeLibrary::open(const std::string& name) {
  const std::wstring wide = win32::widen(name);
  const bool is_path = name.find_first_of("\\/") != std::string::npos;
  const DWORD search = is_path ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                               : LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, search);
  if (!module) {
    return fail(name + ": " + os_error_text(static_cast<int>(GetLastError())));
  }
  return NativeLibrary(module);
}

NativeLibrary::NativeLibrary(NativeLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

NativeLibrary::~NativeLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* NativeLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace murmel::platform
