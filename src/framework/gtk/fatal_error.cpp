// report_fatal_error (framework/builder.h) on Linux: a program started from
// the desktop keeps its error stream (the session's journal), so the text goes
// there alone.
#include "framework/builder.h"
#include "lib/console.h"

namespace murmel {

void report_fatal_error(const std::string& text) { print_error_line(text); }

}  // namespace murmel
