// The console: the program's own lines on standard output and its error
// lines on standard error. Each line is written whole with one call and
// flushed, so a line of another thread never lands inside it. Any thread.
#pragma once
#include <string_view>

namespace murmel {

// `line` without its newline; the newline is added.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

}  // namespace murmel
