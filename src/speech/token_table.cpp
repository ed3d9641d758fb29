/*
 * Checks that a token table file covers each id from 0 up to a given vocabulary size.
 * check_token_table reads the file under a size cap, parse_token_table turns its lines into ids or
 * names the first bad line, and the ids are then ticked off to find the lowest one absent.
 * Repeated ids and ids beyond the vocabulary are accepted.
 */
#include "speech/token_table.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "lib/debug_path.h"
#include "platform/files.h"

namespace murmel {
namespace {

// The toolkit trims these and splits at them.
constexpr std::string_view SPACE = " \t\n\r\f\v";

// A token table of the largest models is a few hundred kilobytes.
constexpr std::uint64_t MAX_TABLE_BYTES = 64u << 20;

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

std::optional<std::uint32_t> token_id(std::string_view digits) {
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Overflow of 32 bits shows in ec; the last test also refuses 2147483648 to 4294967295, which
  // fit the unsigned type only.
  if (ec != std::errc() || end != digits.data() + digits.size() || id > INT32_MAX) return std::nullopt;
  return id;
}

std::string shown(std::string_view line) {
  constexpr std::size_t MAX = 80;
  return debug_text(std::string(line.substr(0, MAX))) + (line.size() > MAX ? "..." : "");
}

}  // namespace

Result<std::vector<std::uint32_t>> parse_token_table(std::string_view text) {
  std::vector<std::uint32_t> ids;
  std::size_t number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and a last line lacking its newline would be
    // read for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    const auto gap = line.find_first_of(SPACE);
    // A line without a gap is itself the number: " 7" is trimmed to "7". "hello 12" gives "12",
    // while "a b 3" leaves "b 3", whose inner space makes it fail.
    const std::string_view last = gap == std::string_view::npos ? line : trim(line.substr(gap));
    const auto id = last.find_first_of(SPACE) == std::string_view::npos ? token_id(last) : std::nullopt;
    if (!id) return fail("line " + std::to_string(number) + " is not a token and its number: " + shown(line));
    ids.push_back(*id);
  }
  if (ids.empty()) return fail("it holds no tokens");
  return ids;
}

Status check_token_table(const std::filesystem::path& path, std::uint64_t vocab_size) {
  const std::string name = "Token table " + debug_path(path) + ": ";
  auto bytes = read_file_bytes(path, MAX_TABLE_BYTES);
  if (!bytes) return fail(name + bytes.error());
  auto ids = parse_token_table(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!ids) return fail(name + ids.error());
  // The table cannot hold more distinct ids than entries, so a larger vocab_size must leave a gap
  // and needs no larger vector. With ids 0, 1, 2 and vocab_size 5, all three flags are set,
  // missing is the end, and token 3 is named.
  std::vector<bool> seen(std::min<std::uint64_t>(vocab_size, ids->size()), false);
  for (std::uint32_t id : *ids)
    if (id < seen.size()) seen[id] = true;
  const auto missing = std::find(seen.begin(), seen.end(), false);
  if (seen.size() < vocab_size || missing != seen.end()) {
    const auto first = static_cast<std::uint64_t>(missing - seen.begin());
    return fail(name + "it lacks token " + std::to_string(first) + " of the model's " + std::to_string(vocab_size));
  }
  return {};
}

}  // namespace murmel
