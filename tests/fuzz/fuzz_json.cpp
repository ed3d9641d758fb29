// The readers of JSON from outside: the depth-limited reader, the headless
// host's lines, the page bridge's messages, and the console's escaping of the
// values that such input puts into console lines.
#include <string>

#include "framework/bridge.h"
#include "framework/host_line.h"
#include "fuzz_check.h"
#include "lib/console.h"
#include "lib/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmel;
  const auto text = fuzz_text(data, size);

  auto value = read_json(text);
  FUZZ_CHECK(!value || check_json_depth(text));
  if (value) {
    auto again = read_json(to_json_text(*value));
    FUZZ_CHECK(again && *again == *value);
  }

  // An id is answered whenever the line is an object with a readable id, and
  // the skimmer finds the same id as the parser.
  const HostLine line = read_host_line(text);
  if (value && value->is_object()) {
    const Json expected = value->contains("id") ? (*value)["id"] : Json(nullptr);
    FUZZ_CHECK(line.id == expected);
    FUZZ_CHECK(readable_member(text, "id") == expected);
  }
  FUZZ_CHECK(line.request || !line.request.error().empty());
  (void)parse_page_message(text);

  // Whatever the value, it stays inside its console line.
  const std::string escaped = escape_controls(text);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const auto c = static_cast<unsigned char>(escaped[i]);
    FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    if (c == 0xc2 && i + 1 < escaped.size()) {
      const auto next = static_cast<unsigned char>(escaped[i + 1]);
      FUZZ_CHECK(next < 0x80 || next > 0x9f);
    }
  }
  return 0;
}
