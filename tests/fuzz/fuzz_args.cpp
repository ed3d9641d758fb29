// The dispatcher's argument decoding: any JSON the page sends is read as
// every argument kind the commands take, and a refusal is always the
// dispatcher's rejection text.
#include "framework/args.h"
#include "fuzz_check.h"
#include "lib/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace murmel;
  auto args = read_json(fuzz_text(data, size));
  if (!args) return 0;
  Call call;
  call.command = "fuzz";
  call.args = std::move(*args);
  auto refused = [](const auto& r) { return !r && r.error().starts_with("invalid args `"); };
  for (const char* key : {"path", "key", "data", "url", "url2", "filename", "language", "record", "capture",
                          "deviceLabel", "duration", "threshold", "enable"}) {
    auto text = read_text_arg(call, key);
    FUZZ_CHECK(text || refused(text));
    auto optional_text = read_optional_text_arg(call, key);
    FUZZ_CHECK(optional_text || refused(optional_text));
    auto flag = read_flag_arg(call, key);
    FUZZ_CHECK(flag || refused(flag));
    auto count = read_u64_arg(call, key);
    FUZZ_CHECK(count || refused(count));
    auto number = read_f32_arg(call, key);
    FUZZ_CHECK(number || refused(number));
  }
  return 0;
}
