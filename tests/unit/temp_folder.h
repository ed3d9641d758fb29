// Scratch folders, working directory and environment for unit tests; each
// restores what it changed.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace murmel::testing {

struct TempFolder {
  TempFolder() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable string and not a
    // temporary's c_str().
    std::string pattern = (std::filesystem::temp_directory_path() / "murmel-unit-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The error_code form reports a failed removal through ec instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::filesystem::path path;
};

// Declare it after the TempFolder it enters: destruction runs in reverse, so the folder is left
// before it is removed.
struct ScopedCwd {
  explicit ScopedCwd(const std::filesystem::path& dir) : old(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old); }
  std::filesystem::path old;
};

// Sets (or, with nullopt, unsets) one variable for the scope.
struct ScopedEnv {
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied at once, since setenv may invalidate getenv's pointer. An empty value still counts as
    // set.
    if (const char* v = ::getenv(name)) old_ = v;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the scope; a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace murmel::testing
