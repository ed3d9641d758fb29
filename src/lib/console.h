// The console: the program's own lines on standard output and its error
// lines on standard error. Each line is written whole with one call and
// flushed, so a line of another thread never lands inside it. Any thread.
//
// A console line carries values from outside (paths, addresses, device names,
// recognised text): its control characters are escaped, so one call is always
// exactly one line and no value can start a line of its own.
#pragma once
#include <string>
#include <string_view>

namespace murmel {

// `line` without its newline; the newline is added.
void print_line(std::string_view line);
void print_error_line(std::string_view line);

// The text with each control character (U+0000-U+001F, U+007F, U+0080-U+009F)
// escaped: "\n", "\r", "\t", else "\u{1b}"; everything else as it is.
std::string escape_controls(std::string_view text);

// A host whose standard output carries a protocol sends the console's own
// lines to standard error too, leaving standard output to the protocol.
void send_console_to_error_stream();

// One protocol line on standard output, as it is, whole and flushed.
void print_protocol_line(std::string_view line);

}  // namespace murmel
