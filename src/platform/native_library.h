// A shared library loaded at run time. Move-only; the library is unloaded when
// its owner goes.
#pragma once
#include <string>

#include "lib/result.h"

namespace murmel::platform {

class NativeLibrary {
 public:
  // `name` is a path or a plain library name searched the system's way
  // (Windows: the program's folder and the system folder only; a path must be
  // absolute). Fails with the loader's message.
  static Result<NativeLibrary> open(const std::string& name);

  NativeLibrary(NativeLibrary&& other) noexcept;
  NativeLibrary& operator=(NativeLibrary&& other) noexcept;
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;
  ~NativeLibrary();

  // The exported symbol's address, or null when the library has none.
  void* symbol(const char* name) const;

 private:
  explicit NativeLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace murmel::platform
