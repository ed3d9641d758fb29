// The ONNX metadata reader on any bytes.
#include "fuzz_check.h"
#include "speech/onnx_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto info = murmel::parse_onnx_model_info(std::span(data, size)))
    for (const auto& name : info->inputs) FUZZ_CHECK(name.size() <= size);
  return 0;
}
