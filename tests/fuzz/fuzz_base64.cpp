// The strict Base64 decoder: it accepts exactly the encoder's output.
#include "fuzz_check.h"
#include "lib/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz_text(data, size);
  if (auto bytes = murmel::base64_decode(text)) FUZZ_CHECK(murmel::base64_encode(*bytes) == text);
  return 0;
}
