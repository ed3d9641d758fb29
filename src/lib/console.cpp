/*
 * Builds each line in full, newline included, before one write and a flush. Console lines pass
 * through `escape_controls` first; protocol lines skip it, so their caller must keep newlines out.
 */
#include "lib/console.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace murmel {
namespace {

// Read on each `print_line` call, so a switch affects later lines from any thread.
std::atomic<bool> console_on_error_stream{false};

void write_whole(std::FILE* stream, std::string line) {
  line.push_back('\n');
  // One fwrite holds the stream's lock for the whole line.
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // 0x100 lies above any code escaped here, so it can stand for "no control character", which
    // zero could not.
    unsigned code = 0x100;  // none
    std::size_t width = 1;
    if (c < 0x20 || c == 0x7f) {
      code = c;
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      code = static_cast<unsigned char>(text[i + 1]);  // U+0080-U+009F in UTF-8
      width = 2;
    }
    if (code == 0x100) {
      out.push_back(text[i]);
      continue;
    }
    i += width - 1;
    switch (code) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[12];
        std::snprintf(buf, sizeof buf, "\\u{%x}", code);
        out += buf;
      }
    }
  }
  return out;
}

void print_line(std::string_view line) {
  write_whole(console_on_error_stream ? stderr : stdout, escape_controls(line));
}
void print_error_line(std::string_view line) { write_whole(stderr, escape_controls(line)); }

void send_console_to_error_stream() { console_on_error_stream = true; }

void print_protocol_line(std::string_view line) { write_whole(stdout, std::string(line)); }

}  // namespace murmel
