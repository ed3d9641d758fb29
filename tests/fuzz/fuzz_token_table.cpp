// The token-table reader: an accepted table has ids, and only lines that the
// toolkit's own reader takes without ending the process.
#include "fuzz_check.h"
#include "speech/token_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  if (auto ids = murmel::parse_token_table(text)) {
    FUZZ_CHECK(!ids->empty());
    for (auto id : *ids) FUZZ_CHECK(id <= INT32_MAX);
  }
  return 0;
}
