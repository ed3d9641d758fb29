/*
 * Owns one dlopen handle per object. open yields the handle or the loader's message, symbol looks
 * names up in it, and the destructor or a move assignment closes it; a moved-from object holds
 * null and closes nothing.
 */
#include "platform/native_library.h"

#include <dlfcn.h>

#include <utility>

namespace murmel::platform {

Result<NativeLibrary> NativeLibrary::open(const std::string& name) {
  // RTLD_NOW makes unresolved functions fail here and not at their first call.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(why ? why : name + ": cannot be loaded");
  }
  return NativeLibrary(handle);
}

NativeLibrary::NativeLibrary(NativeLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

NativeLibrary::~NativeLibrary() {
  if (handle_) ::dlclose(handle_);
}

void* NativeLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace murmel::platform
