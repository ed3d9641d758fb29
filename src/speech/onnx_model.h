// What the speech toolkit asks of an ONNX model file before it will run it:
// the metadata_props texts and the graph's input and output names, read
// straight from the protobuf encoding. Large tensors are skipped by seeking,
// so a model of hundreds of megabytes costs a few reads.
#pragma once
#include <filesystem>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "lib/result.h"

namespace murmel {

struct OnnxModelInfo {
  std::map<std::string, std::string> metadata;
  std::vector<std::string> inputs;   // graph inputs that are not initializers, in order
  std::vector<std::string> outputs;  // in order
};

// Fails with the system's error text when the file can't be read, or with
// "not an ONNX model" when it is no well-formed ModelProto.
// Only a regular file is read (platform::NOT_A_REGULAR_FILE otherwise).
Result<OnnxModelInfo> read_onnx_model_info(const std::filesystem::path& path);
// The same for a model held in memory.
Result<OnnxModelInfo> parse_onnx_model_info(std::span<const std::uint8_t> bytes);

}  // namespace murmel
