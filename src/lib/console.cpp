#include "lib/console.h"

#include <cstdio>
#include <string>

namespace murmel {
namespace {

void write_whole(std::FILE* stream, std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  // One fwrite holds the stream's lock for the whole line.
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}

}  // namespace

void print_line(std::string_view line) { write_whole(stdout, line); }
void print_error_line(std::string_view line) { write_whole(stderr, line); }

}  // namespace murmel
