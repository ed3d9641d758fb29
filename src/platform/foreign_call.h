// A call into a library whose C++ exceptions may come from another compiler's
// runtime than ours (the speech toolkit's Windows build is one): a C++
// exception thrown inside the call ends the call with its message instead of
// passing the frames above it.
#pragma once
#include <optional>
#include <string>

namespace murmel::platform {

struct ForeignException {
  std::string what;  // the exception's what(), empty when it has none
};

// Runs body(context). Gives the exception that ended it, or nothing when it
// returned.
// REQUIRES: body owns nothing that needs a destructor: on Windows the unwind
// out of a foreign exception passes its frames without running any.
std::optional<ForeignException> call_catching_foreign(void (*body)(void*), void* context);

}  // namespace murmel::platform
